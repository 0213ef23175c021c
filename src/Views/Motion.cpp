#include "Views/Motion.h"

#include <atomic>

namespace tallowpin::Motion {

namespace {
std::atomic<bool> motionOn{true};
}

bool enabled() { return motionOn.load(); }
void setEnabled(bool on) { motionOn.store(on); }
int duration(int ms) { return enabled() ? ms : 0; }

} // namespace tallowpin::Motion
