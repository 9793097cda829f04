/*
 * Prints a cell by its kind in GoogleTest's failure messages; the framework finds this overload by
 * argument-dependent lookup, so it has to stay in the namespace of CellValue and be included
 * wherever cells are compared.
 */
#pragma once
// Readable cells in test failures: "text(\"a\")", "number(2)", "bool(true)", "empty".

#include "ZelkDoc/Model/Workbook.h"

#include <ostream>

namespace zelk {

inline void PrintTo(const CellValue& cell, std::ostream* os) {
    switch (cell.kind()) {
        case CellValue::Kind::text:
            *os << "text(\"" << cell.as<CellValue::Text>()->text.toStdString() << "\")";
            return;
        case CellValue::Kind::number:
            *os << "number(" << cell.as<CellValue::Number>()->value << ")";
            return;
        case CellValue::Kind::boolean:
            *os << "bool(" << (cell.as<CellValue::Bool>()->value ? "true" : "false") << ")";
            return;
        case CellValue::Kind::empty:
            *os << "empty";
            return;
    }
}

}  // namespace zelk
