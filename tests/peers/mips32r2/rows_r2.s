# SPDX-License-Identifier: MIT
# One instruction for every row of the Release 2 opcode table's own rows
# (distbl_r2 in mips32/distbl.cpp), in table order, then the encodings that
# the classic table decodes otherwise. Rows the assembler writes otherwise
# are given as .word with their encoding.
	.set noreorder
	.set noat
	.text
start:
	movf	$2,$4,$fcc1
	movt	$2,$4,$fcc7
	movz	$2,$4,$5
	movn	$2,$4,$5
	sync
	sync	4
	jr.hb	$4
	jalr.hb	$4
	jalr.hb	$2,$4
	pause
	ror	$2,$4,7
	rorv	$2,$4,$5
	synci	16($4)
	mfc0	$2,$12,2
	mtc0	$2,$16,1
	rdpgpr	$2,$4
	wrpgpr	$2,$4
	di
	di	$2
	ei
	ei	$3
	wait
	wait	0x12
	mfhc1	$2,$f4
	mthc1	$2,$f4
	bc1f	$fcc1,start
	bc1t	$fcc2,start
	bc1fl	$fcc3,start
	bc1tl	$fcc7,start
	bc1f	start
	sqrt.s	$f0,$f2
	sqrt.d	$f0,$f2
	round.l.s $f0,$f2
	round.l.d $f0,$f2
	trunc.l.s $f0,$f2
	trunc.l.d $f0,$f2
	ceil.l.s $f0,$f2
	ceil.l.d $f0,$f2
	floor.l.s $f0,$f2
	floor.l.d $f0,$f2
	round.w.s $f0,$f2
	round.w.d $f0,$f2
	trunc.w.s $f0,$f2
	trunc.w.d $f0,$f2
	ceil.w.s $f0,$f2
	ceil.w.d $f0,$f2
	floor.w.s $f0,$f2
	floor.w.d $f0,$f2
	movf.s	$f0,$f2,$fcc1
	movt.s	$f0,$f2,$fcc2
	movf.d	$f0,$f2,$fcc3
	movt.d	$f0,$f2,$fcc0
	movz.s	$f0,$f2,$4
	movz.d	$f0,$f2,$4
	movn.s	$f0,$f2,$4
	movn.d	$f0,$f2,$4
	recip.s	$f0,$f2
	recip.d	$f0,$f2
	rsqrt.s	$f0,$f2
	rsqrt.d	$f0,$f2
	cvt.l.s	$f0,$f2
	cvt.l.d	$f0,$f2
	cvt.s.l	$f0,$f2
	cvt.d.l	$f0,$f2
	lwxc1	$f0,$5($4)
	ldxc1	$f0,$5($4)
	luxc1	$f0,$5($4)
	swxc1	$f2,$5($4)
	sdxc1	$f2,$5($4)
	suxc1	$f2,$5($4)
	prefx	4,$5($4)
	madd.s	$f0,$f2,$f4,$f6
	madd.d	$f0,$f2,$f4,$f6
	msub.s	$f0,$f2,$f4,$f6
	msub.d	$f0,$f2,$f4,$f6
	nmadd.s	$f0,$f2,$f4,$f6
	nmadd.d	$f0,$f2,$f4,$f6
	nmsub.s	$f0,$f2,$f4,$f6
	nmsub.d	$f0,$f2,$f4,$f6
	madd	$4,$5
	maddu	$4,$5
	mul	$2,$4,$5
	msub	$4,$5
	msubu	$4,$5
	clz	$2,$4
	clo	$2,$4
	ext	$2,$4,3,5
	ins	$2,$4,3,5
	wsbh	$2,$4
	seb	$2,$4
	seh	$2,$4
	rdhwr	$3,$29
	ll	$2,16($4)
	pref	3,4($29)
	ldc1	$f2,-8($29)
	ldc2	$5,8($4)
	sc	$2,-4($29)
	sdc1	$f2,24($29)
	sdc2	$5,8($4)
	# Shared rows whose text Release 2 extends: compares with a condition code
	c.eq.d	$fcc1,$f0,$f2
	c.lt.s	$fcc7,$f4,$f6
	c.lt.s	$f4,$f6
	# Classic rows kept as they are
	mfc0	$2,$12
	mtc0	$2,$12
	bc1t	start
	addiu	$29,$29,-24
	lw	$31,20($29)
	cache	5,0($4)
	.word	0x74000400	# jalx
	teq	$4,$5
	sdbbp	5
	div	$0,$4,$5
	# Classic encodings that Release 2 leaves reserved
	.word	0x00851005	# selsl
	.word	0x0085001c	# madd (SPECIAL)
	.word	0x00851028	# min
	.word	0x78802800	# mtd
	.word	0x40c86000	# ctc0
	.word	0x4100ffbf	# bc0f
	.word	0xefa3fffc	# swc3
	.word	0x4c000000	# lwxc1 $f0,zero(zero): COP1X, not mfc3
