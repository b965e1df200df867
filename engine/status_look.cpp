/*
 * Keeps one look per station status in a table indexed by stored code. The compile-time check
 * makes entry n describe code n, so lookOf can index directly and returns nullptr only for codes
 * past the table.
 */
#include "engine/status_look.h"

#include <array>

namespace andon {

namespace {
// In the order of the stored codes.
constexpr std::array<StatusLook, 4> kLooks{{
    {StationStatus::PlannedStop, "Postój planowany", "Postój planowany", Rgb::fromHex(0x808080), Rgb::fromHex(0xFBFBFB),
     Rgb::fromHex(0x808080)},
    {StationStatus::Failure, "AWARIA", "Awaria", Rgb::fromHex(0xFF8080), Rgb::fromHex(0xFDDFE0),
     Rgb::fromHex(0xFF0000)},
    {StationStatus::Setup, "Przezbrajanie", "Przezbrajanie", Rgb::fromHex(0xA8A8FF), Rgb::fromHex(0xE8E8FF),
     Rgb::fromHex(0x0000FF)},
    {StationStatus::Work, "PRACA", "PRACA", Rgb::fromHex(0xE0FFC1), Rgb::fromHex(0xF1FFE1), Rgb::fromHex(0x00B900)},
}};
// Fails the build if a row is moved or added out of code order.
constexpr bool inCodeOrder()
{
    for (size_t at = 0; at < kLooks.size(); ++at)
        if (static_cast<size_t>(kLooks[at].status) != at)
            return false;
    return true;
}
static_assert(inCodeOrder());
} // namespace

const StatusLook* lookOf(StationStatus status)
{
    const auto at = static_cast<size_t>(status);
    return at < kLooks.size() ? &kLooks[at] : nullptr;
}

} // namespace andon
