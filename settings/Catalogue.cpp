/*
 * Stores the module catalogue in order, owning each record through a unique_ptr so references
 * returned by Add stay valid as the list grows. Lookups are linear and ignore case, and the first
 * matching name wins.
 */
#include "settings/Catalogue.h"

#include "base/Text.h"

namespace vantorell {

TProg& ModuleList::Add(const std::string& name, std::unique_ptr<TProg> prog) {
    items_.push_back(Item{name, std::move(prog)});
    return *items_.back().prog;
}

int ModuleList::IndexOf(const std::string& name) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (SameText(items_[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

TProg* ModuleList::Find(const std::string& name) {
    int i = IndexOf(name);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].prog.get();
}

}  // namespace vantorell
