# SPDX-License-Identifier: MIT
# Hand-written code with the kinds of labels an assembly file has: global
# and local routines in MIPS32 and MIPS16, local code labels, data inside
# code, the assembler's temporary labels (.L..., $L...), which are not
# labels for the listing, and names that an S4 record cannot hold as they
# are (a comma, more than 245 characters).
	.text
	.set	noreorder
	.globl	start32
	.type	start32, @function
start32:
	addiu	$sp, $sp, -8
.Ltemp1:
	bne	$4, $0, .Ltemp1
	addiu	$4, $4, -1
loop32:
	bne	$5, $0, loop32
	addiu	$5, $5, -1
$Ltemp2:
	jal	tiny16
	nop
	jr	$31
	addiu	$sp, $sp, 8
	.size	start32, .-start32

	.set	mips16
	.type	tiny16, @function
tiny16:
	li	$2, 5
inner16:
	addiu	$2, -1
	bnez	$2, inner16
	jr	$31
	nop
	.size	tiny16, .-tiny16
	.set	nomips16

	.align	2
	.type	"with,comma", @function
"with,comma":
	jr	$31
	nop

	.type	long_name_000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000_end, @function
long_name_000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000_end:
	jr	$31
	nop

	.data
	.globl	words
words:
	.word	1, 2, 3
local_data:
	.word	4
