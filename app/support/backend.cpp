/*
 * Keeps one function-local atomic shared_ptr, built empty on first use, which the accessors load
 * or store whole.
 */
#include "support/backend.h"

#include <atomic>

#include <vorlanelasers/laser.h>

namespace backend {

namespace {
std::atomic<std::shared_ptr<vorlanelasers::Laser>>& handle() {
    static std::atomic<std::shared_ptr<vorlanelasers::Laser>> h;
    return h;
}
}  // namespace

std::shared_ptr<vorlanelasers::Laser> laser() { return handle().load(); }
// A later laser() call can still return null, because another thread may empty the handle in
// between.
bool has_laser() { return handle().load() != nullptr; }
void set_laser(std::shared_ptr<vorlanelasers::Laser> laser) { handle().store(std::move(laser)); }
void reset_laser() { handle().store(nullptr); }

}  // namespace backend
