// Sole-owner pointer. Ownership moves by transfer construction or by
// assignment from a UniquePtr taken by value; the source ends empty.
// Dereferencing an empty pointer throws NullPointerException and changes
// nothing. Nothing else throws.
#pragma once

#include "Exception.h"

namespace Velarin {

inline constexpr const char* emptyPointerReason = "an empty owning pointer was dereferenced";

template <typename T>
class UniquePtr {
public:
    UniquePtr() noexcept : object(nullptr) {}
    explicit UniquePtr(T* object) noexcept : object(object) {}

    // Transfer: takes the other's object over and leaves the other empty.
    UniquePtr(UniquePtr& other) noexcept : object(other.release()) {}
    UniquePtr(UniquePtr&& other) noexcept : object(other.release()) {}

    // The by-value source has already taken its object over, so assigning a
    // pointer to itself destroys nothing and ends holding its object again.
    UniquePtr& operator=(UniquePtr source) noexcept
    {
        reset();
        object = source.release();
        return *this;
    }

    ~UniquePtr() { reset(); }

    void reset() noexcept
    {
        delete object;
        object = nullptr;
    }

    T* release() noexcept
    {
        T* released = object;
        object = nullptr;
        return released;
    }

    // The held pointer, or null; never throws.
    T* get() const noexcept { return object; }

    T* operator->() const
    {
        if (object == nullptr)
            throw NullPointerException(".\\src\\UniquePtr", __LINE__, emptyPointerReason);
        return object;
    }

    T& operator*() const
    {
        if (object == nullptr)
            throw NullPointerException(".\\src\\UniquePtr", __LINE__, emptyPointerReason);
        return *object;
    }

private:
    T* object;
};

} // namespace Velarin
