/*
 * Locks the section's recursive mutex, so each enter needs its own leave; null sections are
 * ignored.
 */
#include "platform/CriticalSection.h"

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  if (section) section->mutex.lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  if (section) section->mutex.unlock();
}
