# SPDX-License-Identifier: MIT
# A MIPS32 routine, two MIPS16 routines (the second starting in the middle
# of a word) and a MIPS32 routine after them. The MIPS16 code uses every
# operand form of the MIPS16 instruction set, short and EXTEND-prefixed.
	.text

	.align	2
	.globl	entry32
	.ent	entry32
entry32:
	addiu	$sp,$sp,-24
	sw	$31,20($sp)
	jalx	tiny16
	nop
	lw	$31,20($sp)
	jr	$31
	addiu	$sp,$sp,24
	.end	entry32

	.set	mips16
	.align	2
	.globl	tiny16
	.ent	tiny16
tiny16:
	addiu	$sp,-32
	sw	$31,28($sp)
	sw	$16,24($sp)
	addiu	$sp,-4096
	addiu	$sp,4096
	sw	$31,-4($sp)
	lw	$2,12($sp)
	lw	$2,-32764($sp)
	sw	$3,1020($sp)
	lh	$4,10($2)
	lh	$4,-2($2)
	lhu	$5,62($3)
	sh	$2,4($3)
	lw	$6,124($7)
	lw	$6,128($7)
	sw	$6,-8($7)
	lb	$16,31($17)
	lbu	$16,-1($17)
	sb	$2,3($3)
	lw	$2,pool
	lw	$3,pool+4
	la	$3,pool
	addiu	$3,$sp,1020
	addiu	$3,$sp,-8
	addiu	$3,$4,-8
	addiu	$3,$4,7
	addiu	$3,$4,1000
	addiu	$2,-1
	addiu	$2,1000
	cmp	$3,200
	cmp	$3,1000
	slti	$4,-5
	slti	$4,100
	sltiu	$4,255
	sltiu	$4,-2
	li	$2,100
	li	$2,1000
	li	$5,0
	addu	$5,$16,$5
	subu	$5,$16,$5
	addu	$2,$2,$3
	move	$0,$17
	move	$27,$16
	move	$31,$7
	move	$5,$8
	.set	noat
	move	$17,$1
	.set	at
	move	$16,$30
	sll	$16,$2,8
	sll	$16,$2,3
	sll	$16,$2,20
	srl	$3,$4,1
	sra	$3,$4,31
	sll	$3,$3,4
	and	$2,$3
	or	$2,$3
	xor	$4,$5
	not	$6,$7
	neg	$2,$3
	cmp	$16,$17
	slt	$2,$3
	sltu	$4,$5
	slt	$6,$7
	sllv	$2,$3
	srlv	$4,$5
	srav	$6,$7
	mult	$2,$3
	multu	$4,$5
	div	$0,$2,$3
	divu	$0,$4,$5
	mfhi	$4
	mflo	$5
	break	7
	break	63
	nop
1:	beqz	$2,1b
	bnez	$3,2f
	bteqz	1b
	btnez	2f
	b	1b
2:	beqz	$2,tiny16
	bnez	$2,far
	b	far
	bteqz	far
	jal	tiny16
	jalx	after32
	jalr	$4
	jr	$4
	lw	$16,24($sp)
	lw	$7,28($sp)
	addiu	$sp,32
	jr	$31
	.end	tiny16

	.globl	tiny16b
	.ent	tiny16b
tiny16b:
	li	$2,1
	jr	$31
	.end	tiny16b

	.align	2
pool:
	.word	0x12345678
	.word	0x9abcdef0
	.space	300
far:
	jr	$31
	.set	nomips16

	.align	2
	.globl	after32
	.ent	after32
after32:
	lui	$2,0x1234
	ori	$2,$2,0x5678
	jr	$31
	nop
	.end	after32
