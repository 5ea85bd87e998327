# SPDX-License-Identifier: MIT
# One instruction for every row of the MIPS16e table's own rows (dis16e in
# mips16/dis16tbl.cpp), save and restore also in their EXTEND-prefixed
# forms, between two MIPS32 routines.
	.set noreorder
	.text
	.globl start32
	.type start32,@function
start32:
	jalx	rows16
	nop
	.set mips16
	.type rows16,@function
rows16:
	save	32,$ra,$s0-$s1
	save	$a0-$a1,64,$ra,$s0-$s8
	save	$a0,1024,$ra,$s0
	save	256,$ra,$s0-$s3,$a3
	restore	128,$ra,$s0-$s1,$a2-$a3
	save	8
	restore	$a0-$a3,128
	restore	24,$s1
	zeb	$a0
	zeh	$v0
	seb	$s1
	seh	$a3
	sdbbp	5
	jalrc	$a1
	jrc	$v0
	jrc	$ra
	.align	2
	.set nomips16
	.type end32,@function
end32:
	jr	$ra
	nop
