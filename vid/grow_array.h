#pragma once
#include <cstdint>
#include <new>

// Growable array: starts with 10 reserved elements and, when full, grows to
// the larger of Capacity * 3 / 2 and Capacity + 50. Clear keeps the storage.
// Elements are default-constructed ("empty") and copied by assignment.
template <typename T> class CGrowArray
{
public:
    CGrowArray() { Reserve(10); }
    CGrowArray(const CGrowArray&) = delete;
    CGrowArray& operator=(const CGrowArray&) = delete;
    ~CGrowArray() { delete[] Data; }

    // True when at least n elements are allocated afterwards.
    bool Reserve(uint32_t n)
    {
        if (Capacity >= n)
            return true;
        T* storage = new (std::nothrow) T[n];
        if (storage == nullptr)
            return false;
        for (uint32_t i = 0; i < Count; ++i)
            storage[i] = Data[i];
        delete[] Data;
        Data = storage;
        Capacity = n;
        return true;
    }

    bool Append(const T& element)
    {
        if (Count >= Capacity) {
            const uint64_t byHalf = uint64_t(Capacity) * 3 / 2;
            const uint64_t byFifty = uint64_t(Capacity) + 50;
            const uint64_t grown = byHalf > byFifty ? byHalf : byFifty;
            if (grown > UINT32_MAX || !Reserve(uint32_t(grown)))
                return false;
        }
        Data[Count] = element;
        ++Count;
        return true;
    }

    void Clear()
    {
        for (uint32_t i = 0; i < Count; ++i)
            Data[i] = T();
        Count = 0;
    }

    const T& operator[](uint32_t i) const { return Data[i]; }
    T& operator[](uint32_t i) { return Data[i]; }

    T* Data = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;
};
