; Timers 0 and 1 without interrupts, polled: mode 1 (16 bits), mode 2 (8-bit auto-reload),
; mode 0 (13 bits), mode 3 (timer 0 split in two), counter mode on the T0 pin and the gate
; on INT0. Counts and overflow flags go to RAM after each part.
	.org	0
	mov	sp, #0x60
; mode 1: from 0xFFF0 to the overflow
	mov	tmod, #0x01
	mov	th0, #0xFF
	mov	tl0, #0xF0
	setb	tr0
m1:	jnb	tf0, m1
	clr	tr0
	mov	0x30, tl0
	mov	0x31, th0
	mov	0x32, tcon
	clr	tf0
; mode 2 on timer 1: overflows counted over a fixed loop
	mov	tmod, #0x20
	mov	th1, #0xE0
	mov	tl1, #0xE0
	mov	r2, #0
	mov	r3, #100
	setb	tr1
m2:	jbc	tf1, m2hit
	sjmp	m2next
m2hit:	inc	r2
m2next:	djnz	r3, m2
	clr	tr1
	mov	0x33, r2
	mov	0x34, tl1
; mode 0: 13 bits, the upper bits of TL0 set
	mov	tmod, #0x00
	mov	th0, #0xFF
	mov	tl0, #0xF0
	setb	tr0
m0:	jnb	tf0, m0
	clr	tr0
	clr	tf0
	mov	0x35, tl0
	mov	0x36, th0
; mode 3: TL0 under TR0 sets TF0, TH0 under TR1 sets TF1; timer 1 (mode 1) runs free
	mov	tmod, #0x13
	mov	tl0, #0xF8
	mov	th0, #0xF0
	mov	tl1, #0
	mov	th1, #0
	setb	tr0
	setb	tr1
m3:	jnb	tf1, m3
	clr	tr0
	clr	tr1
	mov	0x37, tl0
	mov	0x38, th0
	mov	0x39, tcon
	mov	tmod, #0
	mov	0x3A, tl1
	mov	0x3B, th1
	mov	tcon, #0
; counter mode: falling edges on T0 (P3.4)
	mov	tmod, #0x05
	mov	tl0, #0xFC
	mov	th0, #0xFF
	setb	tr0
	mov	r4, #6
count:	clr	p3.4
	nop
	setb	p3.4
	nop
	djnz	r4, count
	clr	tr0
	mov	0x3C, tl0
	mov	0x3D, th0
	mov	0x3E, tcon
; gate: with INT0 low timer 0 stands
	mov	tcon, #0x01		; edge-triggered INT0, so its flag is only an edge
	mov	tmod, #0x09
	mov	tl0, #0
	mov	th0, #0
	clr	p3.2
	setb	tr0
	mov	r4, #10
g1:	djnz	r4, g1
	mov	0x3F, tl0
	setb	p3.2
	mov	r4, #10
g2:	djnz	r4, g2
	clr	tr0
	mov	0x40, tl0
	mov	0x41, tcon
	mov	tcon, #0
	mov	tmod, #0
	ljmp	stop
	.inc	stop.inc
	.end
