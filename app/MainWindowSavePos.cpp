/*
 * Saves list rows as a position file. SavePos asks for a name, SavePositionFile replaces the
 * file's content, and WritePositionRows picks the rows and writes them through a stream. Rows
 * whose offset is too large for the format are left out, counted and reported after the save.
 */
#include <algorithm>
#include <cerrno>
#include <sstream>
#include <vector>

#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "formats/PositionWriter.h"
#include "app/PxtFile.h"
#include "controls/listview/YListView.h"
#include "support/FileDialog.h"

namespace k2f {

void MainWindow::SavePos() {
    if (!IsEnabled(MenuCommand::SavePos)) return;
    const std::string path = FileDialog(host_, true, "保存文件到", "Winhex Position Files |*.pos", "Kestrand.pos");
    if (path.empty()) return;
    SavePositionFile(path);
}

// Writes the selected rows, or all rows if none is selected.
bool MainWindow::WritePositionRows(std::ostream& out, std::int64_t* rowsLeftOut) const {
    const std::int32_t count = list_.ListCount();
    std::vector<std::int32_t> rows;
    for (std::int32_t row = 0; row < count; ++row)
        if (list_.Selected(row)) rows.push_back(row);
    // Decided before the offset filter: if the only selected row is too far out, the file gets no
    // records, not the whole list.
    if (rows.empty()) {
        rows.resize(static_cast<std::size_t>(count));
        for (std::int32_t row = 0; row < count; ++row) rows[static_cast<std::size_t>(row)] = row;
    }
    // Filtered before the writer is made, because it is given the record count up front. With 3
    // rows selected and 1 beyond the limit, it is told 2 and rowsLeftOut becomes 1. The kept rows
    // stay in list order.
    const auto beyond = std::remove_if(rows.begin(), rows.end(), [this](std::int32_t row) {
        return HitCellValue(list_, row, kDecimalOffsetSubItem) >= kPositionOffsetLimit;
    });
    if (rowsLeftOut != nullptr) *rowsLeftOut = rows.end() - beyond;
    rows.erase(beyond, rows.end());
    PositionFileWriter writer(out, static_cast<std::uint32_t>(rows.size()));
    for (std::int32_t row : rows) {
        const std::string time = list_.SubItem(row, kTimeSubItem);
        const std::string keyword = list_.SubItem(row, kKeywordSubItem);
        writer.Add(
            {HitCellValue(list_, row, kDecimalOffsetSubItem), HitCellValue(list_, row, kSizeSubItem), time, keyword});
    }
    return writer.Finish();
}

std::string PositionRowsLeftOutText(std::int64_t rows) {
    return std::to_string(rows) + " 行的偏移不小于 2^48 字节，位置文件无法记录，未写入。";
}

// Returns true even when rows were left out; only a file that could not be replaced counts as
// failure.
bool MainWindow::SavePositionFile(const std::string& fileName) {
    std::int64_t leftOut = 0;
    const int error = ReplaceFileContent(fileName, [this, &leftOut](const PxtEncoder::Sink& sink) {
        return WriteThroughStream(sink,
                                  [this, &leftOut](std::ostream& out) { return WritePositionRows(out, &leftOut); });
    });
    if (error != 0) {
        host_.ShowMessage("无法保存位置文件：" + fileName + "\n" + ErrorText(error) + "\n原有文件（如有）未被改动。",
                          kApplicationTitle, MessageIcon::Exclamation);
        return false;
    }
    if (leftOut != 0)
        host_.ShowMessage(PositionRowsLeftOutText(leftOut) + "\n" + fileName, kApplicationTitle,
                          MessageIcon::Exclamation);
    return true;
}

}  // namespace k2f
