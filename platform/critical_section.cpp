#include "platform/critical_section.h"

namespace velmora::platform {

CriticalSection g_listLock;

bool CriticalSection::Create() {
  std::lock_guard lock(stateMutex_);
  if (live_) return false;
  live_ = std::make_shared<Mutex>();
  return true;
}

bool CriticalSection::Delete() {
  std::lock_guard lock(stateMutex_);
  if (!live_) return false;
  live_.reset();
  return true;
}

bool CriticalSection::IsLive() const {
  std::lock_guard lock(stateMutex_);
  return live_ != nullptr;
}

std::shared_ptr<CriticalSection::Mutex> CriticalSection::Current() const {
  std::lock_guard lock(stateMutex_);
  return live_;
}

CriticalSectionGuard::CriticalSectionGuard(CriticalSection& section)
    : mutex_(section.Current()) {
  // Blocking happens outside the section's state mutex, so Delete never waits
  // for a cycle. Keeping the mutex itself (not the section) is what lets the
  // guard release a lock that was deleted while it held it.
  if (mutex_) mutex_->lock();
}

CriticalSectionGuard::~CriticalSectionGuard() {
  if (mutex_) mutex_->unlock();
}

}  // namespace velmora::platform
