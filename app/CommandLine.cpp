#include "app/CommandLine.h"
#include "app/RescuePictureCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/CommandLineHost.h"
#include "app/CommandLineOptions.h"
#include "app/CommandLineRows.h"
#include "export/Export.h"
#include "export/ExportProgressText.h"
#include "app/HeadlessWindow.h"
#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "export/OutputGuard.h"
#include "app/PxtFile.h"
#include "formats/RescueMap.h"
#include "app/Search.h"
#include "app/StreamHits.h"
#include "app/StructureSizing.h"
#include "about/CommandHelp.h"
#include "controls/listview/YListView.h"
#include "diskio/RawIo.h"
#include "app/SelectDisk.h"
#include "diskio/FileSystemInfo.h"
#include "system/StopRequest.h"
#include "k2f/Version.h"
#include "support/CodePage.h"

namespace k2f {
namespace {

// The statuses are part of the command line's contract and are described in kUsage, so scripts may
// depend on the numbers.
constexpr int kExitAllCopied = 0;
// Also returned when standard output cannot be written.
constexpr int kExitSomeNotCopied = 1;
// Covers more than bad arguments: unreadable input, a refused export and an --output file that
// could not be replaced end with it too.
constexpr int kExitUsage = 2;

// Returns the status so that a caller can report and leave in one statement.
int UsageError(const std::string& why) {
    std::fprintf(stderr, "kestrand2file: %s\n用法见 kestrand2file --help\n", why.c_str());
    return kExitUsage;
}

bool EndsWithPxt(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".pxt";
}

// The program's window without a display: the list control on a headless window, the
// main window's state and commands on a host that talks to stderr.
struct HeadlessProgram {
    // The order of these members matters: list is built from window, host and properties, and main
    // from host and list. Members are constructed in this order and destroyed in reverse, so what
    // a later one refers to exists for its whole life.
    CommandLineHost host;
    HeadlessControlWindow window;
    PropertyBag properties = HeadlessHitListProperties();
    YListView list{window, host, &properties};
    MainWindow main{host, list};

    HeadlessProgram() { main.Load(); }

    // Loads the files as 打开POS does, or one PXT file as 导入PXT does. False (message on
    // stderr) when a file could not be read or the files cannot be combined.
    bool LoadFiles(const std::vector<std::string>& files, int& status) {
        const bool anyPxt = std::any_of(files.begin(), files.end(), EndsWithPxt);
        if (anyPxt && files.size() > 1) {
            status = UsageError("一个 .pxt 文件只能单独给出，不能与其他文件一起载入");
            return false;
        }
        for (const std::string& file : files) {
            const int messagesBefore = host.MessagesShown();
            const bool loaded = anyPxt ? main.LoadPxtFile(file) : main.LoadPositionFile(file);
            if (!loaded) {
                host.EndProgress();
                // The load has said why, as the window does; say nothing twice.
                if (host.MessagesShown() == messagesBefore)
                    std::fprintf(stderr, "kestrand2file: 无法读取 %s\n", file.c_str());
                status = kExitUsage;
                return false;
            }
        }
        return true;
    }
};

bool WriteStdout(const std::string& bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    // The flush runs even after a short write, and its result counts too: with a buffered stream a
    // full disk may show up only here.
    return std::fflush(stdout) == 0 && written;
}

// An unset rows means every row. A given but empty one is different: ParseRowList refuses it.
struct OutputOptions {
    std::optional<std::string> rows;
    std::optional<std::string> output;
    std::vector<std::string> files;
};

// The arguments of list, pos and domain: --output (and for pos and domain --rows) before
// or after the files; an argument of one dash is an option too.
std::optional<OutputOptions> ParseOutputArguments(const std::string& command, const std::vector<std::string>& args,
                                                  bool takesRows, std::string& why) {
    static constexpr OptionRule kOptions[] = {{"--output"}, {"--rows"}};
    OutputOptions options;
    const ArgumentGrammar grammar{command, std::span(kOptions).first(takesRows ? 2 : 1), true};
    why = ReadArguments(
        grammar, args,
        [&options](std::string_view name, const std::string* value) -> std::string {
            std::optional<std::string>& target = name == "--output" ? options.output : options.rows;
            if (target) return std::string(name) + " 只能给出一次";
            target = *value;
            return {};
        },
        options.files);
    if (!why.empty()) return std::nullopt;
    if (options.output && options.output->empty())
        why = "--output 需要文件名";
    else if (options.files.empty())
        why = command + " 需要至少一个文件";
    if (!why.empty()) return std::nullopt;
    return options;
}

// What write puts on a stream goes to standard output, or with --output into that file,
// which is replaced whole or not at all, as a PXT save replaces its file.
// Either way the bytes are streamed in pieces, never built whole in memory.
// A write that gave up because its input failed (`gaveUp`) has said so: no more is said.
int WriteCommandOutput(
    const std::optional<std::string>& output, const std::function<bool(const PxtEncoder::Sink&)>& write,
    const std::function<bool()>& gaveUp = [] { return false; }) {
    if (!output) {
        const bool written = write(
            [](std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); });
        if (std::fflush(stdout) != 0 || !written) {
            if (gaveUp()) return kExitUsage;
            std::fprintf(stderr, "kestrand2file: 无法写入标准输出：%s\n", ErrorText(LastStreamErrorCode()).c_str());
            return kExitSomeNotCopied;
        }
        return kExitAllCopied;
    }
    const int error = ReplaceFileContent(*output, write);
    if (error != 0 && gaveUp()) return kExitUsage;
    if (error != 0) {
        std::fprintf(stderr, "kestrand2file: 无法写入 %s：%s\n原有文件（如有）未被改动。\n", output->c_str(),
                     ErrorText(error).c_str());
        return kExitUsage;
    }
    return kExitAllCopied;
}

struct ExportOptions {
    std::string source;
    std::string output;
    bool merged = false;
    bool haveOutput = false;
    bool force = false;
    ExistingOutput existing = ExistingOutput::Refuse;  // --append, --overwrite
    std::optional<std::string> rows;
    std::vector<std::string> files;
    ExportExtras extras;
    std::string mapPicture;  // --map-picture
};

// The value of --retries: a small count.
std::optional<int> ParseRetries(const std::string& text) {
    // Four digits at most give the range 0 to 9999, which makes the cast to int lossless.
    const auto value = text.size() <= 4 ? ParseRowNumber(text) : std::nullopt;
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

// Options may stand before or after the files, as "--name value" or "--name=value".
std::optional<ExportOptions> ParseExportArguments(const std::vector<std::string>& args, std::string& why) {
    static constexpr OptionRule kOptions[] = {
        {"--force", false}, {"--quick", false}, {"--append", false}, {"--overwrite", false}, {"--exact", false},
        {"--mapfile"},      {"--rescued-map"},  {"--hash-log"},      {"--report"},           {"--source"},
        {"--merged"},       {"--separate"},     {"--rows"},          {"--retries"},          {"--map-picture"},
    };
    ExportOptions options;
    bool haveSource = false;
    why = ReadArguments(
        {"export", kOptions}, args,
        [&](std::string_view name, const std::string* value) -> std::string {
            if (name == "--force") {
                options.force = true;
            } else if (name == "--quick") {
                options.extras.quick = true;
            } else if (name == "--append" || name == "--overwrite") {
                const ExistingOutput mode = name == "--append" ? ExistingOutput::Append : ExistingOutput::Overwrite;
                if (options.existing != ExistingOutput::Refuse && options.existing != mode)
                    return "--append 和 --overwrite 只能给出其中一个";
                options.existing = mode;
            } else if (name == "--exact") {
                options.extras.exact = true;
            } else if (name == "--mapfile" || name == "--rescued-map" || name == "--hash-log" || name == "--report" ||
                       name == "--map-picture") {
                std::string& path = name == "--mapfile"       ? options.extras.mapfilePath
                                    : name == "--rescued-map" ? options.extras.rescuedMapPath
                                    : name == "--hash-log"    ? options.extras.hashLogPath
                                    : name == "--report"      ? options.extras.reportPath
                                                              : options.mapPicture;
                if (!path.empty() || value->empty())
                    return std::string(name) + (value->empty() ? " 需要文件名" : " 只能给出一次");
                path = *value;
            } else if (name == "--retries") {
                const auto retries = ParseRetries(*value);
                if (!retries) return "--retries 需要 0 到 9999 的次数：" + *value;
                options.extras.retries = *retries;
            } else if (name == "--source") {
                if (haveSource) return "--source 只能给出一次";
                haveSource = true;
                options.source = *value;
            } else if (name == "--rows") {
                if (options.rows) return "--rows 只能给出一次";
                options.rows = *value;
            } else {
                if (options.haveOutput) return "--merged 和 --separate 只能给出其中一个，且只能一次";
                options.haveOutput = true;
                options.merged = name == "--merged";
                options.output = *value;
            }
            return {};
        },
        options.files);
    if (!why.empty()) return std::nullopt;
    if (!haveSource || options.source.empty())
        why = "export 需要 --source SOURCE";
    else if (!options.haveOutput || options.output.empty())
        why = "export 需要 --merged OUT 或 --separate OUT";
    else if (options.files.empty())
        why = "export 需要至少一个位置文件或 PXT 文件";
    else if (options.extras.exact && !options.extras.mapfilePath.empty())
        why = "--exact 不能与 --mapfile 一起使用：映射文件按扇区记录，不能记下文件自己的字节偏移";
    else if (options.extras.exact && !options.extras.rescuedMapPath.empty())
        why = "--exact 不能与 --rescued-map 一起使用：映射文件按扇区记录，不能记下文件自己的字节偏移";
    if (!why.empty()) return std::nullopt;
    return options;
}

// Marks the rows whose sequence numbers the list names, or every row without a list.
bool MarkRows(YListView& list, const std::optional<std::string>& rowList, std::string& why) {
    const std::int32_t count = list.ListCount();
    if (!rowList) {
        for (std::int32_t row = 0; row < count; ++row) list.SetItemState(row, true);
        return true;
    }
    why = RowListProblem(*rowList, count);
    if (!why.empty()) return false;
    const std::vector<RowRange> ranges = *ParseRowList(*rowList);
    for (std::int32_t row = 0; row < count; ++row) {
        const auto number = ParseRowNumber(list.ListItem(row));
        if (number && NamesRow(ranges, *number)) list.SetItemState(row, true);
    }
    return true;
}

// The files an export of the marked rows writes its regions to.
std::vector<std::string> ExportOutputPaths(YListView& list, bool merged, const std::string& output) {
    if (merged) return {output};
    std::vector<std::string> paths;
    for (std::int32_t row = 0; row < list.ListCount(); ++row)
        if (list.Selected(row)) paths.push_back(SeparateOutputName(output, row));
    return paths;
}

int RunExport(const std::vector<std::string>& args) {
    std::string why;
    const auto options = ParseExportArguments(args, why);
    if (!options) return UsageError(why);
    HeadlessProgram program;
    int status = 0;
    if (!program.LoadFiles(options->files, status)) return status;
    if (!MarkRows(program.list, options->rows, why)) return UsageError(why);

    program.main.SourcePath = options->source;
    program.main.ExportExtra = options->extras;
    program.main.ExportExtra.mapfileBesideOutput = false;
    program.main.ExportExtra.existingOutputs = options->existing;
    program.main.ExportRowsNamed = SIZE_MAX;  // a log on the command line gets every row
    program.main.ProgressLine = CommandLineProgressLine;
    if (!options->mapPicture.empty()) {
        why = CheckExportPicture(options->mapPicture, options->source, options->files, options->extras,
                                 ExportOutputPaths(program.list, options->merged, options->output));
        if (!why.empty()) return UsageError(why);
    }
    program.host.answerYes = options->force;

    // Ctrl-C, SIGTERM and SIGHUP (Windows: Ctrl-C, Ctrl-Break, the console closed) set a
    // flag that the export looks at after every read, as at 停止: the region in hand is left
    // part-copied, and the report and the mapfile follow; a second one ends the program at
    // once. A closed console waits for the guard to end, so the program ends after them.
    StopRequestGuard guard;
    program.main.InterruptFlag = guard.Flag();
    const ExportReport report =
        options->merged ? program.main.ExportMerged(options->output) : program.main.ExportSeparately(options->output);
    program.host.PrintFinalCaption();
    // A source or an output refused or that cannot be opened, a question not answered by
    // --force and memory that ran out are usage errors: nothing, or not all that was asked,
    // was tried.
    const bool usage = report.refused || report.outputUnopened || report.declined || report.outOfMemory;
    const bool complete = report.AllCopied() && report.regionsCopied == report.regionsMarked;
    status = usage ? kExitUsage : complete ? kExitAllCopied : kExitSomeNotCopied;
    if (!options->mapPicture.empty() && !report.refused && !report.cancelled && !report.declined &&
        !report.outOfMemory) {
        const RescueView& shown = program.main.Rescue();
        why = WriteExportPicture(MapOfExport(report, shown.map.get(), shown.domain), options->mapPicture,
                                 RescuePictureLayout{}.width);
        // Written after the copy, as the report is: not all that was asked was done, though
        // the regions were (the picture was checked with the other files before any read).
        if (!why.empty()) {
            std::fprintf(stderr, "kestrand2file: %s\n", why.c_str());
            if (status == kExitAllCopied) status = kExitSomeNotCopied;
        }
    }
    return status;
}

// list, pos and domain: read FILE... as 打开POS or 导入PXT reads them, and write one text
// of the rows (pos and domain: those --rows names) to standard output or --output's file
// as they are read, without a list.
int RunStreamCommand(const std::string& command, const std::vector<std::string>& args, bool takesRows,
                     StreamedText text) {
    std::string why;
    const auto options = ParseOutputArguments(command, args, takesRows, why);
    if (!options) return UsageError(why);
    if (options->output) {
        // The file replaced must be none of those read, and must be possible to make.
        std::vector<GuardedFile> read;
        for (const std::string& file : options->files) read.push_back({file, "输入文件"});
        const GuardedFile output{*options->output, "输出文件"};
        why = CheckWrittenFiles(SystemFileSystemInfo(), read, {output});
        if (why.empty()) why = CheckReplacedFile(SystemFileSystemInfo(), output);
        if (!why.empty()) return UsageError(why);
    }
    const bool anyPxt = std::any_of(options->files.begin(), options->files.end(), EndsWithPxt);
    if (anyPxt && options->files.size() > 1) return UsageError("一个 .pxt 文件只能单独给出，不能与其他文件一起载入");
    CommandLineHost host;
    StreamRequest request;
    request.text = text;
    request.files = options->files;
    request.pxtFile = anyPxt;
    if (takesRows) request.rows = options->rows;
    request.readBeforeWriting = !options->output;
    HitStream stream(SystemRawIo(), host, request);
    if (!stream.Prepare()) {
        host.EndProgress();
        return stream.RowsProblem().empty() ? kExitUsage : UsageError(stream.RowsProblem());
    }
    bool stopped = false;
    const int status = WriteCommandOutput(
        options->output,
        [&](const PxtEncoder::Sink& sink) {
            // A file replaced is written beside it and renamed at the end: while it is,
            // Ctrl-C, SIGTERM and SIGHUP end the writing at the piece in hand, so that the new
            // file is removed, not left half written beside the one it was to replace, which
            // stays as it was; a second one ends the program at once. Before, and on standard
            // output, there is nothing to tidy: a stop ends the program.
            std::optional<StopRequestGuard> guard;
            if (options->output) guard.emplace();
            const auto stop = [&guard] { return guard && *guard->Flag() != 0; };
            const bool written = stream.Write([&](std::string_view bytes) { return !stop() && sink(bytes); });
            stopped = stop();
            if (stream.InputFailed() || stopped) {
                host.EndProgress();
                return false;
            }
            host.PrintFinalCaption();
            return written;
        },
        [&stream, &stopped] { return stream.InputFailed() || stopped; });
    // The input that failed has said so; what was not written is no failed write.
    if (stream.InputFailed()) return kExitUsage;
    if (stopped) {
        std::fprintf(stderr, "kestrand2file: 已停止：%s 未写入，原有文件（如有）未被改动。\n",
                     options->output->c_str());
        return kExitSomeNotCopied;
    }
    if (stream.CellsWithBreaksReplaced() != 0)
        std::fprintf(stderr, "kestrand2file: %s\n", PxtBreaksReplacedText(stream.CellsWithBreaksReplaced()).c_str());
    if (stream.RowsLeftOut() != 0)
        std::fprintf(stderr, "kestrand2file: %s\n", PositionRowsLeftOutText(stream.RowsLeftOut()).c_str());
    return status;
}

int RunList(const std::vector<std::string>& args) { return RunStreamCommand("list", args, false, StreamedText::Pxt); }

int RunPos(const std::vector<std::string>& args) {
    return RunStreamCommand("pos", args, true, StreamedText::PositionFile);
}

// The marked regions as a ddrescue domain mapfile, so ddrescue -m rescues only them.
int RunDomain(const std::vector<std::string>& args) {
    return RunStreamCommand("domain", args, true, StreamedText::DomainMapfile);
}

struct SizeOptions {
    std::string source;
    std::optional<std::string> rows;
    std::optional<std::string> report;
    std::optional<std::string> output;
    std::vector<std::string> files;
};

std::optional<SizeOptions> ParseSizeArguments(const std::vector<std::string>& args, std::string& why) {
    static constexpr OptionRule kOptions[] = {{"--source"}, {"--rows"}, {"--report"}, {"--output"}};
    SizeOptions options;
    std::optional<std::string> source;
    why = ReadArguments(
        {"size", kOptions}, args,
        [&](std::string_view name, const std::string* value) -> std::string {
            std::optional<std::string>& target = name == "--source"   ? source
                                                 : name == "--rows"   ? options.rows
                                                 : name == "--report" ? options.report
                                                                      : options.output;
            if (target) return std::string(name) + " 只能给出一次";
            if (value->empty()) return std::string(name) + " 需要取值";
            target = *value;
            return {};
        },
        options.files);
    if (!why.empty()) return std::nullopt;
    if (!source)
        why = "size 需要 --source SOURCE";
    else if (options.files.empty())
        why = "size 需要至少一个位置文件或 PXT 文件";
    if (!why.empty()) return std::nullopt;
    options.source = *source;
    return options;
}

// A file size writes must be none of those it reads (the source, the inputs) and not the other
// file it writes; said before anything is read.
bool SizeOutputsAllowed(const SizeOptions& options, std::string& why) {
    FileSystemInfo& files = SystemFileSystemInfo();
    std::vector<std::pair<std::string, FileIdentity>> read;
    read.emplace_back(options.source, files.Identify(options.source));
    for (const std::string& file : options.files) read.emplace_back(file, files.Identify(file));
    std::vector<std::pair<std::string, FileIdentity>> written;
    for (const auto* path : {&options.output, &options.report}) {
        if (!*path) continue;
        const FileIdentity identity = files.Identify(**path);
        for (const auto& [name, other] : read) {
            if (**path == name || (identity.Exists() && identity.SameFile(other))) {
                why = "拒绝写入 " + **path + "：它是要读取的 " + name;
                return false;
            }
        }
        for (const auto& [name, other] : written) {
            if (**path == name || (identity.Exists() && identity.SameFile(other))) {
                why = "--output 和 --report 不能是同一个文件：" + **path;
                return false;
            }
        }
        written.emplace_back(**path, identity);
    }
    return true;
}

// Loads FILE..., sizes the marked rows by their files' structure, writes the list as list
// does and the report. Status 1 when a stop left rows unsized.
int RunSize(const std::vector<std::string>& args) {
    std::string why;
    const auto options = ParseSizeArguments(args, why);
    if (!options) return UsageError(why);
    if (!SizeOutputsAllowed(*options, why)) {
        std::fprintf(stderr, "kestrand2file: %s\n", why.c_str());
        return kExitUsage;
    }
    HeadlessProgram program;
    int status = 0;
    if (!program.LoadFiles(options->files, status)) return status;
    if (!MarkRows(program.list, options->rows, why)) return UsageError(why);
    const auto source = SourceRanges::Open(SystemRawIo(), options->source, why);
    if (!source) {
        std::fprintf(stderr, "kestrand2file: %s\n", why.c_str());
        return kExitUsage;
    }
    StopRequestGuard guard;
    const volatile std::sig_atomic_t* stop = guard.Flag();
    std::size_t marked = 0;
    SizingCallbacks callbacks;
    callbacks.shouldStop = [stop] { return *stop != 0; };
    callbacks.progress = [&marked](std::size_t, std::size_t all) { marked = all; };
    const std::vector<RowStructure> rows = SizeMarkedRows(program.list, *source, callbacks);
    const VerdictCounts counts = CountVerdicts(rows);
    const bool stopped = rows.size() < marked;
    std::fprintf(stderr, "已按文件结构定大小 %zu 行：完整 %zu，截断 %zu，嵌入 %zu，未识别 %zu%s\n", rows.size(),
                 counts.complete, counts.truncated, counts.embedded, counts.unknown,
                 stopped ? "；已停止，其余的行保持原来的大小" : "");
    if (options->report) {
        const std::string report = FormatStructureReport(rows);
        if (const int failed =
                ReplaceFileContent(*options->report, [&report](const PxtEncoder::Sink& sink) { return sink(report); });
            failed != 0) {
            std::fprintf(stderr, "kestrand2file: 无法写入 %s：%s\n", options->report->c_str(),
                         ErrorText(failed).c_str());
            return kExitUsage;
        }
    }
    std::uint64_t replaced = 0;
    const int written = WriteCommandOutput(options->output, [&program, &replaced](const PxtEncoder::Sink& sink) {
        return WritePxt(program.list, PxtColumnCount(program.list), sink, &replaced);
    });
    if (replaced != 0) std::fprintf(stderr, "kestrand2file: %s\n", PxtBreaksReplacedText(replaced).c_str());
    if (written != kExitAllCopied) return written;
    return stopped ? kExitSomeNotCopied : kExitAllCopied;
}

struct SearchOptions {
    std::string source;
    SearchRequest request;
    std::optional<std::string> pos;
    std::optional<std::string> output;
    std::vector<std::string> files;
};

// A whole file as bytes; false (why set) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    int error = 0;
    std::unique_ptr<RawHandle> handle = SystemRawIo().OpenForReading(path, error);
    if (!handle) {
        why = "无法打开 " + path + "：" + ErrorText(error);
        return false;
    }
    std::uint8_t piece[65536];
    for (;;) {
        const TransferResult moved = handle->Read(piece, sizeof piece);
        bytes.append(reinterpret_cast<const char*>(piece), moved.bytes);
        if (moved.Failed()) {
            why = "无法读取 " + path + "：" + ErrorText(moved.error);
            return false;
        }
        if (moved.bytes < sizeof piece) return true;
        if (bytes.size() > (std::size_t{64} << 20)) {
            why = "搜索词文件过大：" + path;
            return false;
        }
    }
}

std::optional<std::int64_t> ParseCount(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    return value;
}

// "512" or "512:0", N from 1 to 2^20 and R below N.
bool ParseAlignment(const std::string& text, SearchAlignment& alignment) {
    const std::size_t colon = text.find(':');
    const auto modulus = ParseCount(text.substr(0, colon));
    const auto remainder =
        colon == std::string::npos ? std::optional<std::int64_t>(0) : ParseCount(text.substr(colon + 1));
    if (!modulus || !remainder || *modulus < 1 || *modulus > kMaxSearchModulus || *remainder >= *modulus) return false;
    alignment = {static_cast<std::uint32_t>(*modulus), static_cast<std::uint32_t>(*remainder)};
    return true;
}

std::optional<SearchOptions> ParseSearchArguments(const std::vector<std::string>& args, std::string& why) {
    static constexpr OptionRule kOptions[] = {
        {"--match-case", false},
        {"--utf16", false},
        {"--source"},
        {"--term"},
        {"--hex"},
        {"--terms"},
        {"--align"},
        {"--from"},
        {"--to"},
        {"--pos"},
        {"--output"},
        {"--mapfile"},
    };
    SearchOptions options;
    bool haveSource = false;
    bool haveAlign = false;
    why = ReadArguments(
        {"search", kOptions}, args,
        [&](std::string_view name, const std::string* value) -> std::string {
            const std::string once = std::string(name) + " 只能给出一次";
            if (name == "--match-case" || name == "--utf16") {
                (name == "--utf16" ? options.request.terms.utf16 : options.request.terms.matchCase) = true;
            } else if (name == "--source") {
                if (haveSource) return once;
                haveSource = true;
                options.source = *value;
            } else if (name == "--term") {
                options.request.lines.push_back(*value);
            } else if (name == "--hex") {
                options.request.lines.push_back("hex:" + *value);
            } else if (name == "--terms") {
                std::string bytes;
                std::string unreadable;
                if (!ReadWholeFile(*value, bytes, unreadable)) return unreadable;
                for (std::string& line : SplitTermLines(bytes)) options.request.lines.push_back(std::move(line));
            } else if (name == "--align") {
                if (haveAlign) return once;
                haveAlign = true;
                if (!ParseAlignment(*value, options.request.alignment))
                    return "--align 应为 N 或 N:R，N 为 1 到 " + std::to_string(kMaxSearchModulus) + "，R 小于 N：" +
                           *value;
            } else if (name == "--from" || name == "--to") {
                std::optional<std::int64_t>& sector =
                    name == "--from" ? options.request.fromSector : options.request.toSector;
                if (sector) return once;
                sector = ParseCount(*value);
                if (!sector) return std::string(name) + " 需要扇区号：" + *value;
            } else if (name == "--mapfile") {
                if (!options.request.mapfilePath.empty()) return once;
                if (value->empty()) return "--mapfile 需要文件名";
                options.request.mapfilePath = *value;
            } else {
                std::optional<std::string>& path = name == "--pos" ? options.pos : options.output;
                if (path) return once;
                if (value->empty()) return std::string(name) + " 需要文件名";
                path = *value;
            }
            return {};
        },
        options.files);
    if (!why.empty()) return std::nullopt;
    if (!haveSource || options.source.empty())
        why = "search 需要 --source SOURCE";
    else if (options.request.lines.empty())
        why = "search 需要至少一个 --term、--hex 或 --terms";
    else if (options.pos && options.output)
        why = "--pos 和 --output 只能给出其中一个";
    else
        why = CheckSearchBounds(options.request);
    if (!why.empty()) return std::nullopt;
    return options;
}

// The same file, or the same path where neither exists yet.
bool SameOrSamePath(FileSystemInfo& files, const std::string& a, const std::string& b) {
    const FileIdentity first = files.Identify(a);
    const FileIdentity second = files.Identify(b);
    if (first.Exists() && second.Exists()) return first.SameFile(second);
    std::error_code error;
    const auto canonicalA = std::filesystem::weakly_canonical(std::filesystem::u8path(a), error);
    const auto canonicalB = std::filesystem::weakly_canonical(std::filesystem::u8path(b), error);
    return !error && canonicalA == canonicalB;
}

// What search writes (the list, the map) is never the source, an input or the other one.
std::string RefusedSearchOutput(const SearchOptions& options) {
    FileSystemInfo& files = SystemFileSystemInfo();
    const std::optional<std::string>& list = options.pos ? options.pos : options.output;
    const std::string& map = options.request.mapfilePath;
    for (const std::string* written : {list ? &*list : nullptr, map.empty() ? nullptr : &map}) {
        if (written == nullptr) continue;
        if (SameOrSamePath(files, *written, options.source)) return "输出文件 " + *written + " 就是源，源不可写入";
        for (const std::string& input : options.files)
            if (SameOrSamePath(files, *written, input))
                return "输出文件 " + *written + " 是要载入的文件 " + input + "，不可写入";
    }
    if (list && !map.empty() && SameOrSamePath(files, *list, map))
        return "--mapfile 与 --pos/--output 不能是同一个文件";
    return {};
}

int RunSearch(const std::vector<std::string>& args) {
    std::string why;
    const auto options = ParseSearchArguments(args, why);
    if (!options) return UsageError(why);
    if (const std::string refused = RefusedSearchOutput(*options); !refused.empty()) {
        std::fprintf(stderr, "kestrand2file: %s\n", refused.c_str());
        return kExitUsage;
    }
    HeadlessProgram program;
    int status = 0;
    if (!options->files.empty() && !program.LoadFiles(options->files, status)) return status;
    program.main.SourcePath = options->source;
    program.main.ExportRowsNamed = SIZE_MAX;  // the command line names every area not read
    // Ctrl-C, SIGTERM and SIGHUP end the search after the read in hand, as 停止 does; the
    // hits found so far are written.
    StopRequestGuard guard;
    program.main.InterruptFlag = guard.Flag();
    const auto write = [&](const PxtEncoder::Sink& sink) {
        if (options->pos)
            return WriteThroughStream(sink,
                                      [&program](std::ostream& out) { return program.main.WritePositionRows(out); });
        return WritePxt(program.list, program.list.ListColumn(), sink);
    };
    const std::optional<std::string>& listFile = options->pos ? options->pos : options->output;
    SearchRequest request = options->request;
    // With a map, the list file is kept up to date with it, so a crash loses little.
    if (listFile && !request.mapfilePath.empty())
        request.keepHits = [&]() -> std::string {
            const int error = ReplaceFileContent(*listFile, write);
            return error == 0 ? std::string() : "无法写入 " + *listFile + "：" + ErrorText(error);
        };
    const SearchReport report = program.main.Search(request);
    program.host.PrintFinalCaption();
    if (report.refused) return kExitUsage;
    const int written = WriteCommandOutput(listFile, write);
    if (written != kExitAllCopied) return written;
    return report.Complete() ? kExitAllCopied : kExitSomeNotCopied;
}

int RunDisks(const std::vector<std::string>& args) {
    if (!args.empty()) return UsageError("disks 不接受参数");
    std::string out;
    std::string problem;
    const int status = RunDisksCommand(SystemDeviceLayer(), out, problem);
    // A problem does not suppress the listing: whatever out holds is still printed, and the status
    // from RunDisksCommand is returned unless that printing fails.
    if (!problem.empty()) std::fprintf(stderr, "kestrand2file: %s\n", problem.c_str());
    if (!WriteStdout(out)) {
        std::fprintf(stderr, "kestrand2file: 无法写入标准输出：%s\n", ErrorText(LastStreamErrorCode()).c_str());
        return kExitSomeNotCopied;
    }
    return status;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    if (argc < 2) return UsageError("缺少命令");
    // An unknown KESTRAND_CODEPAGE: say which code page the texts use instead.
    if (const std::string warning = CodePageWarning(); !warning.empty())
        std::fprintf(stderr, "kestrand2file: %s\n", warning.c_str());
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    // "COMMAND --help" (or -h) anywhere before "--", and "help COMMAND", give that command's help.
    const CommandHelp* help = command == "help" && args.size() == 1 ? FindCommand(args[0]) : nullptr;
    if (const CommandHelp* known = FindCommand(command)) {
        const auto end = std::find(args.begin(), args.end(), "--");
        if (std::find_if(args.begin(), end, [](const std::string& arg) { return arg == "--help" || arg == "-h"; }) !=
            end)
            help = known;
    }
    if (help != nullptr || command == "--help" || command == "-h" || command == "help" || command == "--version") {
        const std::string text = help != nullptr          ? CommandHelpText(*help)
                                 : command == "--version" ? std::string("Kestrand2File " K2F_VERSION "\n")
                                                          : ProgramHelpText();
        if (!WriteStdout(text)) {
            std::fprintf(stderr, "kestrand2file: 无法写入标准输出：%s\n", ErrorText(errno).c_str());
            return kExitSomeNotCopied;
        }
        return kExitAllCopied;
    }
    if (command == "list") return RunList(args);
    if (command == "pos") return RunPos(args);
    if (command == "export") return RunExport(args);
    if (command == "domain") return RunDomain(args);
    if (command == "size") return RunSize(args);
    if (command == "disks") return RunDisks(args);
    if (command == "map-picture") return RunMapPicture(args);
    if (command == "search") return RunSearch(args);
    return UsageError("未知命令 " + command);
}

WindowFile WindowFileOf(const std::string& argument) {
    // An option is never a file to open, whatever it ends with.
    if (argument.size() < 5 || argument[0] == '-') return WindowFile::None;
    std::string ext = argument.substr(argument.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".pos") return WindowFile::PositionFile;
    if (ext == ".pxt") return WindowFile::Pxt;
    return WindowFile::None;
}

std::vector<std::string> WindowFilesOf(int argc, const char* const* argv) {
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        if (WindowFileOf(argv[k]) == WindowFile::None) return {};
        files.emplace_back(argv[k]);
    }
    return files;
}

}  // namespace k2f
