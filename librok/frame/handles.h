// Registries of live handles, so that a freed or foreign pointer is reported instead of followed.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "librok/frame/errors.h"

template <class T>
class HandleRegistry {
  public:
    void add(const T* handle) {
        if (handle) live_.insert(handle);
    }
    void remove(const T* handle) { live_.erase(handle); }
    bool contains(const T* handle) const { return handle && live_.count(handle) != 0; }
    size_t size() const { return live_.size(); }

    // Ends the export: a null handle with nullCode (its table text; 100 gives "invalid handle"),
    // an unknown pointer with code 100 "invalid handle".
    T* check(T* handle, int32_t nullCode = RokCode::Internal) const {
        if (!handle) FailWithCode(nullCode, nullCode == RokCode::Internal ? kInvalidHandleText : "");
        if (!contains(handle)) FailWithCode(RokCode::Internal, kInvalidHandleText);
        return handle;
    }
    // For exports that ignore a null handle: false for null, ends the export for a foreign pointer.
    bool checkOrNull(T* handle) const {
        if (!handle) return false;
        check(handle);
        return true;
    }

  private:
    std::unordered_set<const T*> live_;
};

// The one registry of each handle kind. Never destroyed, like the rest of the process-wide state, so
// that exit-time code and late exports never meet a destroyed set.
template <class T>
HandleRegistry<T>& LiveHandles() {
    static auto* registry = new HandleRegistry<T>;
    return *registry;
}
