# Stack switch for x86-64 (System V). Saves the callee-saved registers, the SSE control
# word and the x87 control word of the running context on its stack, stores its stack
# pointer, and resumes the other context the same way.

    .text

# void kv_ctx_swap(void** save_sp, void* new_sp)
    .globl kv_ctx_swap
    .type kv_ctx_swap, @function
kv_ctx_swap:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size kv_ctx_swap, .-kv_ctx_swap

# First code of a new context: calls entry(arg) with entry in r13 and arg in r12.
    .globl kv_ctx_entry
    .type kv_ctx_entry, @function
kv_ctx_entry:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    andq $-16, %rsp
    call *%r13
    ud2
    .cfi_endproc
    .size kv_ctx_entry, .-kv_ctx_entry

    .section .note.GNU-stack,"",@progbits
