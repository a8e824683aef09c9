// Answers the settings-table commands: table (0x0D) and field (0x0E) descriptions, reading
// (0x0B) and writing (0x0A) one cell, and restoring the factory values (0x0C).
// Every request whose data starts with a table number is checked in the same order: table,
// completeness of the address, row, field, then what is written. Writes last while the
// emulator runs.
#pragma once

#include <cstdint>
#include <vector>

#include "device/table_catalog.h"
#include "device/unit.h"

namespace pk::emu {

constexpr uint8_t kCommandSetFieldValue = 0x0A;
constexpr uint8_t kCommandGetFieldValue = 0x0B;
constexpr uint8_t kCommandTableInit = 0x0C;
constexpr uint8_t kCommandGetTableStruct = 0x0D;
constexpr uint8_t kCommandGetFieldStruct = 0x0E;

class TableUnit : public Unit {
public:
    explicit TableUnit(const std::vector<TableDef>& tables = FactoryTables());

    std::vector<uint8_t> Commands() const override;
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;

    bool HasCell(uint8_t table, uint16_t row, uint8_t field) const;
    // The stored bytes of one cell; the caller keeps to HasCell().
    const std::vector<uint8_t>& Cell(uint8_t table, uint16_t row, uint8_t field) const;

private:
    struct Address {
        const TableDef* table = nullptr;
        uint16_t row = 0;
        uint8_t field = 0;
    };

    Reply TableStruct(const std::vector<uint8_t>& data) const;
    Reply FieldStruct(const std::vector<uint8_t>& data) const;
    Reply GetValue(const std::vector<uint8_t>& data) const;
    Reply SetValue(const std::vector<uint8_t>& data);
    // The error that ends the request, or kErrorNone with `address` filled in.
    uint8_t ParseCellAddress(const std::vector<uint8_t>& data, Address& address) const;
    std::vector<uint8_t>& MutableCell(const Address& address);

    const std::vector<TableDef> tables_;
    std::vector<std::vector<std::vector<uint8_t>>> cells_;  // [table][row * fields + field]
};

}  // namespace pk::emu
