/*
 * Turns the action table's macro rows into a vector of structs, so a test can loop over names, ids
 * and flags as data.
 */
#pragma once

#include "controllers/mapping/Actions.h"

#include <string_view>
#include <vector>

// The rows of the checked-in action table, read as data by the tests.
struct ActionTableRow
{
    const char* name;
    int id;
    bool hasText;
    os::mapping::ActionType type;
    bool toggle;
};

inline const std::vector<ActionTableRow>& actionRows()
{
    // Stringizing keeps each argument's spelling: a row counts as having text only if it says
    // exactly TEXT.
    static const std::vector<ActionTableRow> rows = {
#define KESTRO_ACTION(name, id, text, type, toggle)                                                                    \
    {#name, id, std::string_view(#text) == "TEXT", os::mapping::ACTIONTYPE_##type,                                     \
     std::string_view(#toggle) == "TOGGLE"},
#include "controllers/mapping/ActionTable.def"
#undef KESTRO_ACTION
    };
    return rows;
}
