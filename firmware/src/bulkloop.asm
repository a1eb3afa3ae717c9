; bulkloop.asm - bulk loopback firmware (bulkloop/bulkloop.hex).
;
; Comes back on the bus as 0x1209:0x0004 with one interface of two bulk pipes, endpoint 2
; OUT and endpoint 2 IN, 64 bytes each. Every packet the host sends to endpoint 2 OUT is
; returned unchanged, in order, on endpoint 2 IN. Packets wait in a queue in external
; memory: 256 slots of 64 bytes (16 KB) from FIFO, their lengths in LENGTHS. While the
; queue is full the OUT packet waits in the endpoint, which then NAKs. A bus reset empties
; the queue. Vendor requests are stalled.

	.inc	vexa-regs.inc

	.equ	STACK, 0x5F
	.equ	PRODUCT_ID, 0x0004	; comes back as 0x1209:0x0004
	.equ	FIFO, 0x8000		; slot n at FIFO + 64 n
	.equ	LENGTHS, 0xC000		; byte n: bytes in slot n
	.equ	head, 0x30		; next slot to fill
	.equ	tail, 0x31		; next slot to send
	.equ	full, 0x32		; 1 when head has come round to tail

	.org	0x0000
	ljmp	start

	.org	IDENT_AT
ident:	.byte	"VXFW:BULKLOOP", 0

	.org	0x0100
start:	mov	sp, #STACK
	acall	renumerate
	acall	empty
	mov	dptr, #EP2OUTBC
	movx	@dptr, a		; accept the first bulk packet

main:	mov	dptr, #USBEVT
	movx	a, @dptr
	jb	acc.0, setup		; EV_SETUP
	jb	acc.7, busReset		; EV_RESET
	jnb	acc.3, toHost		; EV_EP2OUT
	mov	a, full
	jnz	toHost			; no free slot: the packet waits
	acall	takeOut
toHost:	mov	a, head
	cjne	a, tail, sendOne
	mov	a, full
	jz	main			; nothing queued
sendOne:
	mov	dptr, #EP2CS
	movx	a, @dptr
	jb	acc.0, main		; EP2_INFULL: both IN buffers wait for the host
	acall	giveIn
	sjmp	main

setup:	acall	stallSetup
	sjmp	main

busReset:
	mov	a, #(EV_RESET | EV_EP2IN)
	movx	@dptr, a
	acall	empty
	sjmp	main

empty:	mov	head, #0
	mov	tail, #0
	mov	full, #0
	ret

; Moves the OUT packet into slot head and accepts the next one. dptr at USBEVT.
takeOut:
	mov	a, #EV_EP2OUT
	movx	@dptr, a
	mov	dptr, #EP2OUTBC
	movx	a, @dptr
	mov	r6, a			; bytes received
	mov	dph, #(LENGTHS / 256)
	mov	dpl, head
	movx	@dptr, a
	mov	a, head
	acall	slotAt
	mov	a, r6
	jz	taken			; a zero-length packet is queued as one
	mov	r5, a
	mov	P2, #(EP2OUTBUF / 256)
	mov	r0, #(EP2OUTBUF & 0xFF)
copyOut:
	movx	a, @r0
	movx	@dptr, a
	inc	r0
	inc	dptr
	djnz	r5, copyOut
taken:	inc	head
	mov	a, head
	cjne	a, tail, accept
	mov	full, #1
accept:	mov	dptr, #EP2OUTBC
	movx	@dptr, a		; accept the next OUT packet
	ret

; Hands slot tail to endpoint 2 IN.
giveIn:	mov	dph, #(LENGTHS / 256)
	mov	dpl, tail
	movx	a, @dptr
	mov	r6, a
	mov	a, tail
	acall	slotAt
	mov	a, r6
	jz	send
	mov	r5, a
	mov	P2, #(EP2INBUF / 256)
	mov	r1, #(EP2INBUF & 0xFF)
copyIn:	movx	a, @dptr
	movx	@r1, a
	inc	r1
	inc	dptr
	djnz	r5, copyIn
send:	mov	a, r6
	mov	dptr, #EP2INBC
	movx	@dptr, a
	inc	tail
	mov	full, #0
	ret

; dptr = FIFO + 64 a. Uses a and b.
slotAt:	mov	b, a
	rr	a
	rr	a
	anl	a, #0x3F
	add	a, #(FIFO / 256)
	mov	dph, a
	mov	a, b
	rr	a
	rr	a
	anl	a, #0xC0
	mov	dpl, a
	ret

; Routines shared with other programs of ours.
	.inc	renumerate.inc
	.inc	stall-setup.inc

; Descriptors: the table of the two bulk pipes, ended by our product name (string 2).
	.inc	bulk-descriptors.inc
	.byte	18, 3, 'B',0, 'u',0, 'l',0, 'k',0, 'l',0, 'o',0, 'o',0, 'p',0

	.end
