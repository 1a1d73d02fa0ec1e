/* __zelk_try(f, data): calls f(data); returns 0, or the exception that
   unwound out of f. The call site is covered by a catch-all record of the
   table below, so the personality lands here with the exception pointer in
   the first exception-data register, which is also the return register. */
#if defined(__x86_64__)
        .text
        .globl  __zelk_try
        .type   __zelk_try, @function
__zelk_try:
        .cfi_startproc
        .cfi_personality 0x9b, DW.ref.zelk_eh_personality
        .cfi_lsda 0x1b, .Lzelk_try_lsda
        pushq   %rbp
        .cfi_def_cfa_offset 16
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        movq    %rdi, %rax
        movq    %rsi, %rdi
.Lzelk_try_call:
        call    *%rax
.Lzelk_try_after:
        xorl    %eax, %eax
.Lzelk_try_landing:
        popq    %rbp
        .cfi_def_cfa %rsp, 8
        ret
        .cfi_endproc
        .size   __zelk_try, .-__zelk_try

#include "try_lsda.inc"
#endif
        .section .note.GNU-stack,"",@progbits
