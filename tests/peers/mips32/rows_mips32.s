# SPDX-License-Identifier: MIT
# The rows of the MIPS32 opcode table that need MIPS II or MIPS32, in table
# order: traps, branch-likely forms, eret, deret, wait, sdbbp and the CACHE
# opcode forms. Assembled with -march=mips32.
	.set	noreorder
	.set	noat
	.set	nomacro
	.text
start:
	tge	$a0,$a1
	tgeu	$a0,$a1
	tlt	$a0,$a1
	tltu	$a0,$a1
	teq	$a0,$a1
	tne	$a0,$a1
	bltzl	$a0,start
	bgezl	$a0,forward
	tgei	$a0,10
	tgeiu	$a0,-1
	tlti	$a0,9
	tltiu	$a0,0x7fff
	teqi	$a0,10
	tnei	$a0,-1
	bltzall	$a0,start
	bgezall	$a0,forward
	.word	0x4102ffef		# bc0fl start
	.word	0x41030004		# bc0tl forward
	eret
	deret
	wait
forward:
	bc1fl	start
	bc1tl	forward
	bc2fl	start
	bc2tl	forward
	beql	$a0,$a1,start
	bnel	$a0,$zero,forward
	blezl	$a0,start
	bgtzl	$a0,forward
	sdbbp	5
	sdbbp	0
	cache	1,0($a0)
	cache	2,0($a0)
	cache	3,0($a0)
	cache	4,16($a0)
	cache	0,-16($a0)
	cache	5,0($a0)
	cache	31,10($ra)
