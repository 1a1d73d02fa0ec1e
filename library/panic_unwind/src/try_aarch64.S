/* __zelk_try(f, data): calls f(data); returns 0, or the exception that
   unwound out of f. The call site is covered by a catch-all record of the
   table below, so the personality lands here with the exception pointer in
   x0, the first exception-data register and the return register. */
#if defined(__aarch64__)
        .text
        .globl  __zelk_try
        .type   __zelk_try, %function
        .p2align 2
__zelk_try:
        .cfi_startproc
        .cfi_personality 0x9b, DW.ref.zelk_eh_personality
        .cfi_lsda 0x1b, .Lzelk_try_lsda
        stp     x29, x30, [sp, #-16]!
        .cfi_def_cfa_offset 16
        .cfi_offset 29, -16
        .cfi_offset 30, -8
        mov     x29, sp
        mov     x2, x0
        mov     x0, x1
.Lzelk_try_call:
        blr     x2
.Lzelk_try_after:
        mov     x0, #0
.Lzelk_try_landing:
        ldp     x29, x30, [sp], #16
        .cfi_restore 30
        .cfi_restore 29
        .cfi_def_cfa_offset 0
        ret
        .cfi_endproc
        .size   __zelk_try, .-__zelk_try

#include "try_lsda.inc"
#endif
        .section .note.GNU-stack,"",%progbits
