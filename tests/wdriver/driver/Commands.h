// What every group of commands shares: the shape of a command, the table
// that names them all, and how a command says that it failed.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "CommandLine.h"
#include "Json.h"

// A command reads its words, adds its fields to the answer and says whether
// it succeeded. Driver::Run writes the fields every answer has.
typedef std::function<bool(const Args& args, Json& answer)> Command;
typedef std::map<std::wstring, Command> CommandTable;

// A group of commands (a class per concern: windows, controls, keys, ...).
// Never copied: the table calls the group through its address.
class CommandGroup {
public:
    CommandGroup(const CommandGroup&) = delete;
    CommandGroup& operator=(const CommandGroup&) = delete;

protected:
    CommandGroup() = default;
    ~CommandGroup() = default;
};

// Enters a group's commands into the table, each name calling a member
// function of `group` (which must outlive the table).
template <class Group>
void AddCommands(CommandTable& table, Group* group,
                 std::initializer_list<std::pair<const wchar_t*, bool (Group::*)(const Args&, Json&)>> commands) {
    for (const auto& c : commands) {
        bool (Group::*method)(const Args&, Json&) = c.second;
        table[c.first] = [group, method](const Args& a, Json& j) { return (group->*method)(a, j); };
    }
}

// A failed command's answer: a short word for the test ("timeout",
// "no-window", ...) and, where it helps a person, a detail. Returns false so
// that a command can end with `return Fail(...)`.
inline bool Fail(Json& j, const char* error, const std::string& detail = std::string()) {
    j.Field("error", error);
    if (!detail.empty()) j.Field("detail", detail);
    return false;
}

inline bool Usage(Json& j, const char* usage) { return Fail(j, "bad-args", std::string("usage: ") + usage); }
