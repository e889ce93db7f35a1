// The UNO side of massiv --libreoffice, loaded at run time: one plain C entry point.
#include "lo/draw/session.h"

extern "C" __attribute__((visibility("default"))) lo::draw::Port* chz_lo_draw_open(const char* connection,
                                                                                 lo::draw::OpenError* error)
{
    static_assert(std::is_same_v<decltype(&chz_lo_draw_open), lo::draw::OpenFunction>);
    return lo::draw::openSession(connection ? connection : "", error).release();
}
