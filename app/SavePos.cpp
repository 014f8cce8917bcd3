/*
 * Saves hits from the list as a position file. SavePos gets a path from the dialog and passes it
 * to SavePositionFile, which has WritePositionRows write to a stream over the sink that
 * ReplaceFileContent supplies. A nonzero error code from that replacement becomes a message to the
 * user and a false result.
 */
#include <cerrno>
#include <sstream>
#include <vector>

#include "app/HitList.h"
#include "app/MainWindow.h"
#include "app/PositionWriter.h"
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

bool MainWindow::WritePositionRows(std::ostream& out) const {
    const std::int32_t count = list_.ListCount();
    std::vector<std::int32_t> rows;
    for (std::int32_t row = 0; row < count; ++row)
        if (list_.Selected(row)) rows.push_back(row);
    // With nothing selected the whole list is saved; an empty list still goes through the writer,
    // with a count of zero.
    if (rows.empty()) {
        rows.resize(static_cast<std::size_t>(count));
        for (std::int32_t row = 0; row < count; ++row) rows[static_cast<std::size_t>(row)] = row;
    }
    // The writer takes the record count up front, so the rows are collected before the first one
    // is added.
    PositionFileWriter writer(out, static_cast<std::uint32_t>(rows.size()));
    for (std::int32_t row : rows) {
        const std::string time = list_.SubItem(row, kTimeSubItem);
        const std::string keyword = list_.SubItem(row, kKeywordSubItem);
        writer.Add({HitCellValue(list_, row, kDecimalOffsetSubItem), HitCellValue(list_, row, kSizeSubItem), time,
                    keyword});
    }
    return writer.Finish();
}

bool MainWindow::SavePositionFile(const std::string& fileName) {
    const int error = ReplaceFileContent(fileName, [this](const PxtEncoder::Sink& sink) {
        return WriteThroughStream(sink, [this](std::ostream& out) { return WritePositionRows(out); });
    });
    if (error != 0) {
        host_.ShowMessage("无法保存位置文件：" + fileName + "\n" + ErrorText(error) + "\n原有文件（如有）未被改动。",
                          kApplicationTitle, MessageIcon::Exclamation);
        return false;
    }
    return true;
}

}  // namespace k2f
