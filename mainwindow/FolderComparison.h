// The marks of a directory comparison on the two file lists: each file of the local and
// the server's list gets the difference the planner finds for its name (only here, only
// there, newer here, newer there, size differs; a file facing a folder), as a background
// and a tool tip, and "show only differences" hides the files that are the same.
#pragma once

#include <QString>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/SyncPlan.h"

namespace kit {
class ListControl;
}

namespace mainwindow {

class FolderComparison {
public:
    FolderComparison(kit::ListControl& local, kit::ListControl& remote);
    ~FolderComparison();

    // Compares the two folders' entries and marks both lists.
    void compare(const std::vector<model::sync::SyncEntry>& local, const std::vector<model::sync::SyncEntry>& remote);
    // Takes the marks (and the filter) off both lists.
    void clear();
    bool active() const { return m_active; }
    void setOnlyDifferences(bool on);
    bool onlyDifferences() const { return m_onlyDifferences; }

    // The difference found for a name, nullptr when it was not compared.
    const model::sync::Difference* of(const std::string& name) const;
    // "3 only here, 1 newer there, 2 folders only there" from the local side's view;
    // "no differences".
    QString summary() const;

    // The words a mark shows from one side's view (local: the local list).
    static QString markText(model::sync::Difference difference, bool local);

private:
    void install();
    void filter();

    kit::ListControl& m_local;
    kit::ListControl& m_remote;
    std::unordered_map<std::string, model::sync::Difference> m_differences;
    std::unordered_set<std::string> m_folders;   // names that are a folder on a side
    bool m_active = false;
    bool m_onlyDifferences = false;
};

}  // namespace mainwindow
