/* zelk_test_call_with_filter(f, data): calls f(data) in a frame whose only
   call-site record has a filter action (a negative type index). Returns 0
   when f returned, or the exception pointer when the personality landed in
   the filter pad. A forced unwind must pass this frame by. */
#if defined(__x86_64__)
        .text
        .globl  zelk_test_call_with_filter
        .type   zelk_test_call_with_filter, @function
zelk_test_call_with_filter:
        .cfi_startproc
        .cfi_personality 0x9b, DW.ref.zelk_eh_personality
        .cfi_lsda 0x1b, .Lfilter_lsda
        pushq   %rbp
        .cfi_def_cfa_offset 16
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        movq    %rdi, %rax
        movq    %rsi, %rdi
.Lfilter_call:
        call    *%rax
.Lfilter_after:
        xorl    %eax, %eax
.Lfilter_pad:
        popq    %rbp
        .cfi_def_cfa %rsp, 8
        ret
        .cfi_endproc
        .size   zelk_test_call_with_filter, .-zelk_test_call_with_filter
#elif defined(__aarch64__)
        .text
        .globl  zelk_test_call_with_filter
        .type   zelk_test_call_with_filter, %function
        .p2align 2
zelk_test_call_with_filter:
        .cfi_startproc
        .cfi_personality 0x9b, DW.ref.zelk_eh_personality
        .cfi_lsda 0x1b, .Lfilter_lsda
        stp     x29, x30, [sp, #-16]!
        .cfi_def_cfa_offset 16
        .cfi_offset 29, -16
        .cfi_offset 30, -8
        mov     x29, sp
        mov     x2, x0
        mov     x0, x1
.Lfilter_call:
        blr     x2
.Lfilter_after:
        mov     x0, #0
.Lfilter_pad:
        ldp     x29, x30, [sp], #16
        .cfi_restore 30
        .cfi_restore 29
        .cfi_def_cfa_offset 0
        ret
        .cfi_endproc
        .size   zelk_test_call_with_filter, .-zelk_test_call_with_filter
#endif

        .section .gcc_except_table,"a",%progbits
        .p2align 2
.Lfilter_lsda:
        .byte   0xff
        .byte   0xff
        .byte   0x01
        .uleb128 .Lfilter_cs_end - .Lfilter_cs
.Lfilter_cs:
        .uleb128 .Lfilter_call - zelk_test_call_with_filter
        .uleb128 .Lfilter_after - .Lfilter_call
        .uleb128 .Lfilter_pad - zelk_test_call_with_filter
        .uleb128 1
.Lfilter_cs_end:
        .sleb128 -1                     /* a negative type index: filter */
        .sleb128 0

        .hidden DW.ref.zelk_eh_personality
        .weak   DW.ref.zelk_eh_personality
        .section .data.rel.local.DW.ref.zelk_eh_personality,"awG",%progbits,DW.ref.zelk_eh_personality,comdat
        .p2align 3
        .type   DW.ref.zelk_eh_personality, %object
        .size   DW.ref.zelk_eh_personality, 8
DW.ref.zelk_eh_personality:
        .8byte  zelk_eh_personality
        .section .note.GNU-stack,"",%progbits
