#pragma once

#include <memory>
#include <utility>
#include <vector>

// A list that owns its records, one heap record per entry, so that a record
// keeps its address while the list grows: windows hold a pointer to "their"
// point and find it again with IndexOf.
//
// Copying a list copies every record whole (results travel from the map
// thread to the user interface as copies); the controller lists' Assign, which
// takes over only the descriptions, is a separate operation of each list.
template <class T>
class TRecordList
{
public:
    TRecordList() = default;
    TRecordList(const TRecordList &other) { CopyFrom(other); }
    TRecordList &operator=(const TRecordList &other)
    {
        if (this != &other) {
            TRecordList copy(other);
            m_items.swap(copy.m_items);
        }
        return *this;
    }
    TRecordList(TRecordList &&) noexcept = default;
    TRecordList &operator=(TRecordList &&) noexcept = default;
    ~TRecordList() = default;

    int Count() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }

    void Clear() { m_items.clear(); }

    // None when index < 0 or index >= Count().
    T *Get(int index) { return InRange(index) ? m_items[static_cast<size_t>(index)].get() : nullptr; }
    const T *Get(int index) const
    {
        return InRange(index) ? m_items[static_cast<size_t>(index)].get() : nullptr;
    }

    // Position of that very record (pointer identity), -1 when absent.
    int IndexOf(const T *record) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].get() == record)
                return static_cast<int>(i);
        return -1;
    }

protected:
    T &Append(T record)
    {
        m_items.push_back(std::make_unique<T>(std::move(record)));
        return *m_items.back();
    }

    bool InRange(int index) const { return index >= 0 && static_cast<size_t>(index) < m_items.size(); }

    void CopyFrom(const TRecordList &other)
    {
        m_items.reserve(other.m_items.size());
        for (const auto &item : other.m_items)
            m_items.push_back(std::make_unique<T>(*item));
    }

    std::vector<std::unique_ptr<T>> m_items;
};
