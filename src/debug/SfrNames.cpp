/*
 * Gives the name of a special function register from its address by searching a fixed table.
 */
#include "debug/Disassembler.h"

#include <array>
#include <string_view>
#include <utility>

namespace varnel::debug {

namespace {

// The special function registers every 8051 has, with the 8052's timer 2.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 26> kSfrs{{
    {0x80, "P0"},  {0x81, "SP"},  {0x82, "DPL"}, {0x83, "DPH"}, {0x87, "PCON"},  {0x88, "TCON"},   {0x89, "TMOD"},
    {0x8A, "TL0"}, {0x8B, "TL1"}, {0x8C, "TH0"}, {0x8D, "TH1"}, {0x90, "P1"},    {0x98, "SCON"},   {0x99, "SBUF"},
    {0xA0, "P2"},  {0xA8, "IE"},  {0xB0, "P3"},  {0xB8, "IP"},  {0xC8, "T2CON"}, {0xCA, "RCAP2L"}, {0xCB, "RCAP2H"},
    {0xCC, "TL2"}, {0xCD, "TH2"}, {0xD0, "PSW"}, {0xE0, "ACC"}, {0xF0, "B"},
}};

} // namespace

std::optional<std::string> SfrName(std::uint8_t address)
{
    // An address without an entry gives no name: 0x84, for instance, falls between DPH at 0x83 and
    // PCON at 0x87. The string is a copy, so the caller does not depend on the table.
    for (const auto& [sfrAddress, name] : kSfrs)
        if (sfrAddress == address)
            return std::string(name);
    return std::nullopt;
}

} // namespace varnel::debug
