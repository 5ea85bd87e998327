# SPDX-License-Identifier: MIT
# One instruction per row of the MIPS32 opcode table that MIPS I code can
# use, in table order; rows that the assembler does not know for MIPS I are
# given as .word with their encoding. Assembled with -march=mips1.
	.set	noreorder
	.set	noat
	.set	nomacro
	.text
start:
	sll	$v0,$v0,4
	sll	$zero,$zero,1
	nop
	.word	0x00851001		# selsr v0,a0,a1
	srl	$t0,$t1,31
	sra	$v0,$v1,10
	sllv	$v0,$v1,$a0
	.word	0x00851005		# selsl v0,a0,a1
	srlv	$v0,$v1,$a0
	srav	$s0,$s1,$s2
	jr	$ra
	jalr	$t9
	jalr	$v0,$t9
	.word	0x0080100a		# ffs v0,a0
	.word	0x0080100b		# ffc v0,a0
	syscall
	break	7
	break	1023
	mfhi	$v0
	mthi	$a0
	mflo	$v1
	mtlo	$a1
	mult	$a0,$a1
	multu	$a2,$a3
	div	$zero,$a0,$a1
	divu	$zero,$t0,$t1
	.word	0x0085001c		# madd a0,a1
	.word	0x0085001d		# maddu a0,a1
	.word	0x0085001e		# msub a0,a1
	.word	0x0085001f		# msubu a0,a1
	add	$v0,$a0,$a1
	addu	$sp,$sp,$t0
	sub	$v0,$a0,$a1
	subu	$gp,$k0,$k1
	and	$t2,$t3,$t4
	or	$t5,$t6,$t7
	xor	$s3,$s4,$s5
	nor	$s6,$s7,$t8
	.word	0x00851028		# min v0,a0,a1
	.word	0x00851029		# max v0,a0,a1
	slt	$v0,$a0,$a1
	sltu	$fp,$ra,$at
	bltz	$a0,start
	bgez	$a0,forward
	bltzal	$a1,start
	bgezal	$zero,forward
	j	forward
	jal	start
	beq	$zero,$zero,start
	bne	$v0,$zero,forward
	blez	$a2,start
	bgtz	$a3,forward
	addi	$t0,$t1,9
	addiu	$sp,$sp,-24
	slti	$v0,$a0,10
	sltiu	$v0,$a0,-1
	andi	$t0,$t1,9
	ori	$t0,$t1,0xffff
	xori	$a0,$a0,0x8000
	lui	$a0,0x8000
	mfc0	$k0,$14
	ctc0	$t0,$12
	cfc0	$v0,$4
	mtc0	$t0,$12
forward:
	bc0f	start
	bc0t	forward
	tlbp
	tlbr
	tlbwi
	tlbwr
	rfe
	.word	0x42000020		# waiti
	.word	0x42000044		# cop0 0x44
	mfc1	$v0,$f12
	cfc1	$v0,$31
	mtc1	$a0,$f1
	ctc1	$a1,$31
	bc1f	start
	bc1t	forward
	add.s	$f0,$f2,$f4
	add.d	$f0,$f2,$f4
	sub.s	$f6,$f8,$f10
	sub.d	$f6,$f8,$f10
	mul.s	$f12,$f14,$f16
	mul.d	$f12,$f14,$f16
	div.s	$f18,$f20,$f22
	div.d	$f18,$f20,$f22
	abs.s	$f0,$f2
	abs.d	$f2,$f4
	mov.s	$f4,$f6
	mov.d	$f2,$f4
	neg.s	$f8,$f10
	neg.d	$f6,$f8
	cvt.s.w	$f0,$f2
	cvt.s.d	$f0,$f2
	cvt.d.s	$f0,$f2
	cvt.d.w	$f0,$f2
	cvt.w.d	$f0,$f2
	cvt.w.s	$f0,$f2
	c.f.s	$f0,$f2
	c.f.d	$f0,$f2
	c.un.s	$f0,$f2
	c.un.d	$f0,$f2
	c.eq.s	$f0,$f2
	c.eq.d	$f0,$f2
	c.ueq.s	$f0,$f2
	c.ueq.d	$f0,$f2
	c.olt.s	$f0,$f2
	c.olt.d	$f0,$f2
	c.ult.s	$f0,$f2
	c.ult.d	$f0,$f2
	c.ole.s	$f0,$f2
	c.ole.d	$f0,$f2
	c.ule.s	$f0,$f2
	c.ule.d	$f0,$f2
	c.sf.s	$f0,$f2
	c.sf.d	$f0,$f2
	c.ngle.d	$f2,$f4
	c.ngle.s	$f2,$f4
	c.seq.s	$f0,$f2
	c.lt.s	$f0,$f2
	c.ngl.s	$f0,$f2
	c.nge.s	$f0,$f2
	c.le.s	$f0,$f2
	c.ngt.s	$f0,$f2
	c.seq.d	$f0,$f2
	c.ngl.d	$f0,$f2
	c.lt.d	$f0,$f2
	c.nge.d	$f0,$f2
	c.le.d	$f0,$f2
	c.ngt.d	$f0,$f2
	.word	0x47041000		# add.s with fmt 24
	.word	0x47241000		# add.d with fmt 25
	.word	0x47801020		# cvt.s.w with fmt 28
	.word	0x46000004		# cop1 0x4
	mfc2	$a0,$5
	cfc2	$a1,$6
	mtc2	$a2,$7
	ctc2	$a3,$8
	bc2f	start
	bc2t	forward
	.word	0x4a123456		# cop2 0x123456
	mfc3	$a0,$5
	mtc3	$a1,$6
	ctc3	$a2,$7
	cfc3	$a3,$8
	bc3f	start
	bc3t	forward
	.word	0x4e000001		# cop3 0x1
	.word	0x7000017f		# sdbbp 5
	.word	0x7400048d		# jalx 0x1234
	.word	0x78802800		# mtd a0,$5
	.word	0x7c021800		# mfd v0,$3
	lb	$v0,-1($a0)
	lh	$v0,2($a0)
	lwl	$v0,3($a0)
	lw	$ra,20($sp)
	lbu	$v0,10($a0)
	lhu	$v0,-32768($a0)
	lwr	$v0,32767($a0)
	sb	$v0,0($a0)
	sh	$v0,-2($a0)
	sw	$ra,20($sp)
	swl	$v0,9($a0)
	swr	$v0,-8($a0)
	.word	0xbc810000		# flushi
	.word	0xbc820000		# flushd
	.word	0xbc830000		# flushid
	.word	0xbc840010		# wb 16(a0)
	.word	0xbc850000		# cache 5,0(a0)
	lwc0	$12,16($t4)
	lwc1	$f4,8($a0)
	lwc2	$3,-4($sp)
	lwc3	$3,4($sp)
	swc0	$8,-4($sp)
	swc1	$f31,0($t0)
	swc2	$3,-4($sp)
	swc3	$3,-4($sp)
	.word	0x0000000f		# unassigned SPECIAL function
	.word	0x70000002		# opcode 0x1c, function other than 0x3f
	.word	0xffffffff
