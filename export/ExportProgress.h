#pragma once
#include <memory>
#include <vector>

#include "export/ExportFigures.h"
#include "formats/RescueMap.h"

namespace k2f {

struct RowReport;

// Whoever shows an export's progress: the window, the command line, a test. The export
// calls it on the thread that copies, never the host; it decides nothing of the copy but
// whether to stop.
class ExportProgressSink {
public:
    virtual ~ExportProgressSink() = default;
    // Where the export stands; after each read and each row, at most every few tens of ms.
    virtual void Figures(const ExportFigures& figures) = 0;
    // A row's region is written (or the row skipped), before the next row begins.
    virtual void RowDone(const RowReport& row) = 0;
    // While the rescue passes run, and at their end: the map of the marked regions'
    // sectors, a copy the receiver may keep, at most a few times a second.
    virtual void Map(std::shared_ptr<const RescueMap> map, const std::vector<SectorRegion>& domain) {}
    // A read of the source begins or has returned: the receiver can tell how long the
    // disk has not answered.
    virtual void ReadBegins() {}
    virtual void ReadEnds() {}
    // Looked at after every read and between rows: 停止, Ctrl-C, a closing window.
    virtual bool StopRequested() = 0;
};

}  // namespace k2f
