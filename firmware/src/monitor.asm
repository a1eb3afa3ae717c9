; monitor.asm - target debug monitor (Target/Monitor/target-dbg.hex), the image that
; Load Monitor downloads. Lies wholly below 0x2000, so it loads without the loader.
;
; For now it keeps the chip's own identity, blinks the heartbeat on P1.0 and stalls every
; vendor request; the monitor's own requests are still to come.

	.inc	vexa-regs.inc

	.equ	STACK, 0x5F
	.equ	beatLow, 0x30		; heartbeat counter
	.equ	beatHigh, 0x31

	.org	0x0000
	ljmp	start

	.org	IDENT_AT
ident:	.byte	"VXFW:MONITOR", 0

	.org	0x0100
start:	mov	sp, #STACK
	acall	keepIdentity
	mov	beatLow, #0
	mov	beatHigh, #0

main:	mov	dptr, #USBEVT
	movx	a, @dptr
	jnb	acc.0, beat		; EV_SETUP
	acall	stallSetup
beat:	djnz	beatLow, main
	djnz	beatHigh, main
	cpl	P1.0			; about twice a second
	sjmp	main

; Routines shared with other programs of ours.
	.inc	keep-identity.inc
	.inc	stall-setup.inc

	.end
