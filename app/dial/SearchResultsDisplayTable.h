#pragma once

// What the contact search controller needs of the dial window's completion
// table: which row the user has selected (negative: none). The table view of
// the dial window implements it; tests use a plain stand-in.

#include <QString>

class SearchResultsDisplayTable
{
public:
    virtual ~SearchResultsDisplayTable() = default;
    virtual int selectedRow() const = 0;
    virtual int numberOfColumns() const { return 1; }
    // The table's frame as text, for the trace log.
    virtual QString frameDescription() const { return QString(); }
};
