/* A small C firmware for the chip's USB block, for the debugger's tests. Vendor request 0xB6
   (IN) answers a fixed 18-byte report, 0xB7 (OUT, no data) stores wValue, anything else is
   stalled. Bulk packets on endpoint 2 OUT are kept in external memory from 0x4000 on. */
#include <stdint.h>

#define EV_SETUP 0x01
#define EV_EP2OUT 0x08
#define EP0_STALL 0x01
#define EP0_DONE 0x02

__xdata __at(0x7F00) volatile uint8_t EP0BUF[64];
__xdata __at(0x7E00) volatile uint8_t EP2OUTBUF[64];
__xdata __at(0x7F68) volatile uint8_t SETUPDAT[8];
__xdata __at(0x7F70) volatile uint8_t USBEVT;
__xdata __at(0x7F71) volatile uint8_t EP0CS;
__xdata __at(0x7F72) volatile uint8_t EP0INBC;
__xdata __at(0x7F74) volatile uint8_t EP2OUTBC;

__xdata __at(0x4000) uint8_t store[0x2000];

__code const uint8_t report[18] = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x09, 0x12, 0x42, 0x00, 0x01, 0x00, 1, 2, 0, 1};

__xdata uint8_t requests;
__xdata uint16_t received;
uint16_t mode;
uint8_t last_request;

static void send_report(uint8_t length)
{
    uint8_t i;
    if (length > sizeof(report))
        length = sizeof(report);
    for (i = 0; i < length; i++)
        EP0BUF[i] = report[i];
    EP0INBC = length;
    EP0CS = EP0_DONE;
}

static void handle_setup(void)
{
    uint8_t request = SETUPDAT[1];
    last_request = request;
    requests++;
    if (request == 0xB6) {
        send_report(SETUPDAT[6]);
    } else if (request == 0xB7) {
        mode = SETUPDAT[2] | (SETUPDAT[3] << 8);
        EP0CS = EP0_DONE;
    } else {
        EP0CS = EP0_STALL;
    }
}

static void take_packet(void)
{
    uint8_t count = EP2OUTBC;
    uint8_t i;
    for (i = 0; i < count; i++)
        store[(received + i) & 0x1FFF] = EP2OUTBUF[i];
    received += count;
    EP2OUTBC = 0;
}

void main(void)
{
    EP2OUTBC = 0;
    for (;;) {
        uint8_t events = USBEVT;
        if (events & EV_SETUP) {
            USBEVT = EV_SETUP;
            handle_setup();
        }
        if (events & EV_EP2OUT) {
            USBEVT = EV_EP2OUT;
            take_packet();
        }
    }
}
