// One widget per key in a box layout, kept in the order of the keys: a sync keeps the widget of every
// key still present (with its hover state, decoded images and animations), makes widgets for new keys
// and deletes those of keys that are gone. The layout is touched only when the order changed. GUI
// thread only.
#pragma once

#include <QBoxLayout>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorl::app {

template <class Widget>
class KeyedWidgets {
  public:
    using Entry = std::pair<std::string, Widget*>;

    // The widgets go into layout from position firstIndex on.
    KeyedWidgets(QBoxLayout& layout, int firstIndex) : m_layout(layout), m_firstIndex(firstIndex) {}

    // Brings the widgets in line with keys (which are distinct); make builds the widget of a new key.
    void sync(const std::vector<std::string>& keys, const std::function<Widget*(const std::string&)>& make) {
        std::vector<Entry> next;
        next.reserve(keys.size());
        for (const std::string& key : keys) {
            Widget* widget = find(key);
            next.emplace_back(key, widget ? widget : make(key));
        }
        for (const Entry& entry : m_entries) {
            if (std::none_of(next.begin(), next.end(),
                             [&](const Entry& kept) { return kept.second == entry.second; })) {
                entry.second->hide();
                m_layout.removeWidget(entry.second);
                entry.second->deleteLater();
            }
        }
        const bool reordered = next != m_entries;
        m_entries = std::move(next);
        if (!reordered) return;
        for (const Entry& entry : m_entries) m_layout.removeWidget(entry.second);
        int index = m_firstIndex;
        for (const Entry& entry : m_entries) {
            m_layout.insertWidget(index++, entry.second);
            entry.second->show();
        }
    }

    Widget* find(const std::string& key) const {
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& entry) { return entry.first == key; });
        return found == m_entries.end() ? nullptr : found->second;
    }

    const std::vector<Entry>& entries() const { return m_entries; }

  private:
    QBoxLayout& m_layout;
    int m_firstIndex;
    std::vector<Entry> m_entries;
};

}  // namespace quorl::app
