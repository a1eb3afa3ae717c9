-- Vexa vendor requests in USB captures (Linux usbmon, as varnel --capture writes them).
--
-- Names the chip's firmware load (request 0xA0: the address written, and the CPU reset
-- register with "hold" or "release"), and the loader's EEPROM (0xA2) and external-memory
-- (0xA3) requests with their addresses; an EEPROM write at address 0 that starts with a boot
-- tag shows the identity header it gives the board. Filter on the fields, for example
--   tshark -r c.pcap -Y vexa.eeprom.address -T fields -e vexa.eeprom.address -e vexa.length
--
-- Installed where Wireshark looks for Lua plugins; for a one-off run:
--   tshark -X lua_script:vexa.lua -r c.pcap

local vexa = Proto("vexa", "Vexa vendor request")

local CHIP_REQUEST = 0xA0
local EEPROM_REQUEST = 0xA2
local XMEM_REQUEST = 0xA3
local CPU_RESET_REGISTER = 0x7F92
local VENDOR = 2

local request_names = {
    [CHIP_REQUEST] = "Firmware load (chip memory)",
    [EEPROM_REQUEST] = "Loader: boot EEPROM",
    [XMEM_REQUEST] = "Loader: external memory",
}
local reset_names = { [0] = "release (8051 runs)", [1] = "hold (8051 in reset)" }
local tag_names = { [0xB0] = "ids only", [0xB6] = "ids and code to load" }

local f = {
    request = ProtoField.uint8("vexa.request", "Request", base.HEX, request_names),
    direction = ProtoField.string("vexa.direction", "Direction"),
    length = ProtoField.uint16("vexa.length", "Length", base.DEC),
    firmware_address = ProtoField.uint16("vexa.firmware.address", "Chip memory address", base.HEX),
    cpu_reset = ProtoField.uint8("vexa.cpu_reset", "CPU reset register", base.DEC, reset_names),
    eeprom_address = ProtoField.uint16("vexa.eeprom.address", "EEPROM address", base.HEX),
    xmem_address = ProtoField.uint16("vexa.xmem.address", "External memory address", base.HEX),
    boot_tag = ProtoField.uint8("vexa.eeprom.boot_tag", "Boot tag", base.HEX, tag_names),
    vendor_id = ProtoField.uint16("vexa.eeprom.vendor_id", "Vendor id", base.HEX),
    product_id = ProtoField.uint16("vexa.eeprom.product_id", "Product id", base.HEX),
    release = ProtoField.uint16("vexa.eeprom.release", "Device release", base.HEX),
}
vexa.fields = { f.request, f.direction, f.length, f.firmware_address, f.cpu_reset, f.eeprom_address,
                f.xmem_address, f.boot_tag, f.vendor_id, f.product_id, f.release }

-- The USB dissector's fields this one reads.
local urb_type = Field.new("usb.urb_type")
local request_type = Field.new("usb.bmRequestType.type")
local request_in = Field.new("usb.bmRequestType.direction")
local b_request = Field.new("usb.setup.bRequest")
local w_value = Field.new("usb.setup.wValue")
local w_length = Field.new("usb.setup.wLength")
local data = Field.new("usb.data_fragment")

local HEADER_SIZE = 8

function vexa.dissector(tvb, pinfo, tree)
    -- Only submissions carry the setup packet and the data the host sends.
    local urb = urb_type()
    local kind = request_type()
    local request = b_request()
    if not urb or urb.value ~= 0x53 or not kind or kind.value ~= VENDOR or not request then
        return
    end
    local code = request.value
    if not request_names[code] then
        return
    end
    local value = w_value()
    local length = w_length()
    local inward = request_in() and request_in().value
    local payload = data()

    local t = tree:add(vexa, request.range)
    t:add(f.request, request.range)
    t:add(f.direction, inward and "IN (device to host)" or "OUT (host to device)")
    if length then
        t:add_le(f.length, length.range)
    end
    local address = value and value.value or 0
    if code == CHIP_REQUEST then
        if address == CPU_RESET_REGISTER and payload and payload.len >= 1 then
            t:add(f.cpu_reset, payload.range(0, 1))
            t:set_text("Vexa: CPU reset register, " .. (reset_names[payload.range(0, 1):uint()] or "?"))
        else
            t:add_le(f.firmware_address, value.range)
            t:set_text(string.format("Vexa: firmware load at 0x%04x", address))
        end
        pinfo.cols.info:append(string.format(" [Vexa 0xA0 at 0x%04x]", address))
    elseif code == EEPROM_REQUEST then
        t:add_le(f.eeprom_address, value.range)
        t:set_text(string.format("Vexa: EEPROM %s at 0x%04x", inward and "read" or "write", address))
        pinfo.cols.info:append(string.format(" [Vexa EEPROM %s 0x%04x]", inward and "read" or "write", address))
        -- The identity header of a boot image written from the start.
        if not inward and address == 0 and payload and payload.len >= HEADER_SIZE then
            local bytes = payload.range
            local tag = bytes(0, 1):uint()
            if tag_names[tag] then
                local header = t:add(vexa, bytes(0, HEADER_SIZE), "Boot header")
                header:add(f.boot_tag, bytes(0, 1))
                header:add_le(f.vendor_id, bytes(1, 2))
                header:add_le(f.product_id, bytes(3, 2))
                header:add_le(f.release, bytes(5, 2))
            end
        end
    else
        t:add_le(f.xmem_address, value.range)
        t:set_text(string.format("Vexa: external memory write at 0x%04x", address))
        pinfo.cols.info:append(string.format(" [Vexa 0xA3 at 0x%04x]", address))
    end
end

register_postdissector(vexa)
