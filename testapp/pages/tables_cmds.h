// CTablesCmds, page 1 "2. Таблицы": lists the device's tables, shows the selected one in a
// grid (a grid row per field, a column per table row) and edits a cell through the cell
// editor.
//
// Two loaders run on threads of their own: the table-list loader when the page is shown,
// the structure loader when a table is chosen (also by "Обновить", "DEC" and "HEX"). They
// ask one structure at a time and sleep on the named events "PK_EVENT_NAME" and
// "PK_EVENT_NAME2" until the driver's worker hands the answer to a handler here. Then the
// structure loader requests every value of the table at once.
//
// How the pieces stay sound together:
// - Handlers run on the driver's worker thread and never touch a control: what the window
//   must show is queued for the window's own thread (the page's Tasks()), so the worker
//   never waits for the window.
// - At most one structure load runs: a new request cancels the running loader and waits for
//   its thread before the next starts. Loads are numbered; the window drops whatever a
//   superseded load or its answers hand it. The driver answers in request order, so once
//   the new load's last structure answer is in, no value of an earlier load can follow.
// - A loader that hears nothing from the driver for the idle limit (AnswerIdleLimitMs of the
//   connection's command time-out) gives up and the page says so in its status line; the
//   table list is enabled again then, and as soon as a table without rows or fields is
//   shown. Every answer the driver reports counts as heard, not only the table answers (a
//   memory read or a firmware upload ahead in the queue keeps the line busy), and so does
//   the failure of another page's request.
// - Hiding the page stops both loaders before the descriptions are dropped; the loaders and
//   the window work on copies of the descriptions anyway.
// - Grid rows keep their field index (GridRows), so after the Delete key edits and value
//   answers still reach the field a row shows.
#pragma once

#include <oaidl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "testapp/logic/answer_idle_limit.h"
#include "testapp/logic/cell_text.h"
#include "testapp/logic/table_store.h"
#include "testapp/pages/answer_wait.h"
#include "testapp/pages/page.h"
#include "testapp/resources/resource_ids.h"
#include "ui/handles.h"

namespace pk::testapp {

inline constexpr wchar_t kListEventName[] = L"PK_EVENT_NAME";
inline constexpr wchar_t kStructureEventName[] = L"PK_EVENT_NAME2";
// The grid's column widths in pixels at 96 DPI; the grid gets them at its own DPI.
inline constexpr int kGridNamesWidth = 255;
inline constexpr int kGridRowWidth = 55;

class CTablesCmds final : public CPage {
public:
    explicit CTablesCmds(IPageHost* mainDlg);
    ~CTablesCmds() override;

    // Window thread: ends both loaders; the main window calls it before it lets the driver go.
    void StopLoaders();

    // Window thread, on each connection: the driver's command time-out sets the idle limit.
    void SetCommandTimeout(int32_t timeoutCmd) { idleLimitMs_ = AnswerIdleLimitMs(timeoutCmd); }
    // Any thread: the driver reported an answer.
    void LineHeard() { Heard(); }
    // Any thread: a request failed. Another page's request that the driver gave up on means
    // the queue moves on towards this page's requests; a failed table request of this page
    // does not, or a device gone for good would keep the page waiting for every request
    // still queued.
    void OnRequestFailed(uint8_t cmd);

    // Called by the event sink on the driver's worker thread.
    void OnGetFieldValue(uint8_t tableIndex, uint8_t fieldIndex, int32_t rowIndex, const VARIANT* value);
    void OnGetTableStruct(uint8_t tableIndex, const wchar_t* name, uint8_t fieldsNum, int32_t rowsNum);
    void OnGetFieldStruct(uint8_t tableIndex, uint8_t fieldIndex, const wchar_t* name, uint8_t type, uint8_t len,
                          int64_t min, int64_t max);
    void OnTableNotDefined(uint8_t tableIndex);

    // The grid's columns follow the new DPI, and so do the grids of later loads.
    void OnDpiChanged(UINT dpi) override;

private:
    enum class LoadPhase { Idle, Structure, Values };

    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnNotify(const NMHDR& header, LRESULT* result) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    void OnDestroyed() override;

    void PageShown();
    void PageHidden();
    void SelectTable();
    void Heard() { lastHeard_ = GetTickCount(); }
    CellDisplay Display() const;
    void ShowStatus(const std::wstring& text);
    void EnableTableList();

    // Loader threads.
    void LoadTableList(int load);
    void LoadTableStructure(int load, int table);

    // Window thread, from the loaders and handlers.
    void ShowTableList(int load, int count, bool complete);
    void ResetGrid(int load, int rowCount);
    void AddGridRow(int load, int field, const FieldInfo& info);
    void BeginValues(int load);
    void ShowValue(int load, int table, int field, int row, const std::vector<uint8_t>& bytes);
    void LoadFailed(int load, const wchar_t* text);
    void CheckSilence();

    void EditCell(int gridRow, int column);
    void DeleteSelectedRow();
    // Writes the editor's entry; the text the cell shows afterwards.
    std::wstring SendFieldValue(const FieldInfo& field, const std::wstring& text, int64_t value,
                                const std::vector<uint8_t>& current, int table, int fieldIndex, int row);

    TableStore store_;
    std::atomic<int> tableCount_{-1};
    std::atomic<DWORD> lastHeard_{0};
    std::atomic<DWORD> idleLimitMs_{kAnswerIdleLimitMs};
    CAnswerWait listWait_;
    CAnswerWait structureWait_;
    ui::CThread listLoader_;
    ui::CThread structureLoader_;
    UINT gridDpi_ = 96;  // the DPI the grid's columns are laid out at; window thread only

    // The load the window shows; window thread only, except valuesLoad_, which tags value
    // answers on the worker thread.
    int load_ = 0;
    std::atomic<int> valuesLoad_{0};
    LoadPhase phase_ = LoadPhase::Idle;
    int loadTable_ = -1;
    int loadRows_ = 0;
    int loadFields_ = 0;
    std::vector<FieldInfo> fields_;  // of the shown table, by field index
    std::map<std::pair<int, int>, std::vector<uint8_t>> cellBytes_;  // by (field, row): the value last read
    GridRows gridRows_;
    bool listLoading_ = false;
};

}  // namespace pk::testapp
