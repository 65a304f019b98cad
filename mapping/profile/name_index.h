#pragma once
// Names looked up while a slot file is read: the menus' unique-name rule and the owners of macro
// steps. Slot files are shared between players, and names can be chosen to fall together in any
// hash a file can know of, so the names are kept in order: a lookup costs about log2(n)
// comparisons, whatever the names.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

template <typename Value>
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    // The value stored under name; nullptr when there is none.
    const Value* find(std::string_view name) const {
        const auto it = map_.find(name);
        return it == map_.end() ? nullptr : &it->second;
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // Stores value under name, over what was there.
    void put(std::string name, Value value) { map_.insert_or_assign(std::move(name), std::move(value)); }
    std::size_t size() const { return map_.size(); }
    // Names compared so far: what the lookups cost.
    std::size_t comparisons() const { return comparisons_; }

private:
    struct CountingLess {
        using is_transparent = void;
        std::size_t* count;
        bool operator()(std::string_view a, std::string_view b) const {
            ++*count;
            return a < b;
        }
    };
    std::size_t comparisons_ = 0;
    std::map<std::string, Value, CountingLess> map_{CountingLess{&comparisons_}};
};
