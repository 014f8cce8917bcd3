/*
 * Describes the command line in constant tables and turns them into the Chinese help texts, a
 * manual page in either language and a bash completion script. The option arrays come first
 * because the command table holds spans over them, and the strings are views of literals, so
 * nothing here is allocated until a text is built. Each generator walks the command table in its
 * order and appends to one string. Texts bound for the manual page pass through an escaping step
 * before the markup is put around them, while the help texts use them as they stand.
 */
#include "about/CommandHelp.h"

#include <algorithm>
#include <array>

namespace k2f {
namespace {

// UsageLine takes the name from here, but the examples, the manual page, the completion script and
// parts of the help spell it out, so a new name has to be changed there too.
constexpr std::string_view kProgram = "kestrand2file";

// The array size is written by hand. Too many entries do not compile, but a size larger than the
// list leaves blank entries at the end, which would show up as options without a name.
constexpr std::array<OptionHelp, 1> kListOptions = {{
    {"--output", "FILE", "写到 FILE 而不是标准输出；FILE 要么完整替换，要么保持原样",
     "write to FILE instead of standard output; FILE is replaced whole or left as it was"},
}};

constexpr std::array<OptionHelp, 2> kPosOptions = {{
    {"--rows", "LIST", "只写这些序号的行，如 1,3,7-9；缺省为全部行",
     "only the rows of these sequence numbers, as 1,3,7-9; every row without it"},
    {"--output", "FILE", "写到 FILE 而不是标准输出；FILE 要么完整替换，要么保持原样",
     "write to FILE instead of standard output; FILE is replaced whole or left as it was"},
}};

// These entries only describe the options. What export accepts is set by the rule list in
// ParseExportArguments, so a new option goes into both places, and its value field is empty here
// exactly when the rule there says it takes none. The last entry, the bare "--", counts as a
// switch and so is offered by the completion as well.
constexpr std::array<OptionHelp, 16> kExportOptions = {{
    {"--source", "SOURCE", "源：镜像文件、设备节点、PhysicalDrive1、C: 或 \\\\.\\ 路径（只读打开）",
     "the source: an image file, a device node, PhysicalDrive1, C: or a \\\\.\\ path (opened read-only)"},
    {"--merged", "OUT", "全部写到一个文件（合并保存）", "write every region into one file"},
    {"--separate", "OUT", "每个区域一个文件，OUT_行号.扩展名（分别保存）", "one file per region, OUT_row.ext"},
    {"--append", "", "已有数据的输出：导出的数据接在原有数据之后",
     "an output that holds data: what the export writes goes after that data"},
    {"--overwrite", "",
     "已有数据的输出：替换原有数据（合并输出在写入前清空，分别保存的文件在导出到它时才清空）；"
     "两者都不给时，已有数据的输出被拒绝（--mapfile 继续导出除外）",
     "an output that holds data: replace it (a merged output is emptied before the first write, a separate "
     "file when the export reaches it); with neither, an output that holds data is refused (but for a resume "
     "by --mapfile)"},
    {"--rows", "LIST", "只导出这些序号，如 1,3,7-9；缺省为全部行",
     "only the rows of these sequence numbers, as 1,3,7-9; every row without it"},
    {"--force", "", "输出所在的文件系统容纳不下时仍然导出", "export even when the outputs' file system cannot hold it"},
    {"--exact", "", "按文件长度截取：从命中的字节到文件结构的末尾（不超出该行的区域；未识别的行按整扇区导出）",
     "cut at the file's length: from the hit's byte to the end of the file's structure (within the row's "
     "region; rows not recognised go out as whole sectors)"},
    {"--mapfile", "MAP", "GNU ddrescue 格式的映射文件：记录每个扇区的读取结果；MAP 已存在时继续它记录的导出",
     "a mapfile in GNU ddrescue's format of every sector read; an existing MAP resumes the export it records"},
    {"--retries", "N", "最后把仍无法读取的扇区再读 N 遍（缺省 0）",
     "read the sectors still bad N more times at the end (default 0)"},
    {"--quick", "", "快速导出：读失败后只做复制的几遍，先跳过坏区，不修边、不逐扇区读取；同一 MAP 再导出一次可读完",
     "a quick export: after a failed read only the copying passes, skipping the bad areas, no trimming or "
     "scraping; the same export with the same MAP finishes it"},
    {"--rescued-map", "MAP", "源是 ddrescue 做的镜像，MAP 是它的映射文件",
     "the source is an image GNU ddrescue made and MAP its mapfile"},
    {"--hash-log", "FILE", "输出文件的 SHA-256（sha256sum 格式）", "the outputs' SHA-256 in sha256sum's format"},
    {"--report", "FILE.csv", "每个勾选行一行的报告（CSV）", "a report of one line per marked row (CSV)"},
    {"--map-picture", "OUT.png", "导出结束时把各扇区的读取结果画成 PNG 图片（同 map-picture）",
     "at the end, draw what the export read of each sector as a PNG picture (as map-picture does)"},
    {"--", "", "其后的参数都是文件", "every argument after it is a file"},
}};

// A copy of the pos options, since both commands go through the same argument parser with --rows
// allowed. Editing the pos table changes the help of domain too; an option for only one of them
// needs its own array.
constexpr std::array<OptionHelp, 2> kDomainOptions = kPosOptions;

constexpr std::array<OptionHelp, 1> kMapPictureOptions = {{
    {"--width", "PIXELS", "图片宽度（16 到 8192 像素）", "the picture's width (16 to 8192 pixels)"},
}};

constexpr std::array<OptionHelp, 4> kSizeOptions = {{
    {"--source", "SOURCE", "读取文件结构的源：镜像文件、设备节点、PhysicalDrive1、C: 或 \\\\.\\ 路径",
     "the source the files' structures are read from: an image, a device node, PhysicalDrive1, C: or a \\\\.\\ path"},
    {"--rows", "LIST", "只定这些序号的行，如 1,3,7-9；缺省为全部行",
     "only the rows of these sequence numbers, as 1,3,7-9; every row without it"},
    {"--report", "FILE.csv", "每行一行的报告（CSV）", "a report of one line per row (CSV)"},
    {"--output", "FILE.pxt", "把列表写到 FILE.pxt 而不是标准输出",
     "write the list to FILE.pxt instead of standard output"},
}};

// --term, --hex and --terms may be repeated and mixed, each adding to the same list of terms.
// --pos and --output exclude each other, which ParseSearchArguments checks.
constexpr std::array<OptionHelp, 13> kSearchOptions = {{
    {"--source", "SOURCE", "搜索的源：镜像文件、设备节点、PhysicalDrive1、C: 或 \\\\.\\ 路径（只读打开）",
     "the source to search: an image, a device node, PhysicalDrive1, C: or a \\\\.\\ path (opened read-only)"},
    {"--term", "TEXT", "代码页中的文字", "a text in the code page"},
    {"--hex", "HEX", "十六进制字节，?? 表示任意字节", "bytes in hexadecimal, ?? for any byte"},
    {"--terms", "FILE", "每行一个搜索词（UTF-8），hex: 开头的行为十六进制",
     "one term a line (UTF-8), hexadecimal after hex:"},
    {"--match-case", "", "区分大小写（缺省时单字节 ASCII 字母不分大小写）",
     "match case (by default ASCII letters match either case)"},
    {"--utf16", "", "同时搜索 UTF-16LE", "search UTF-16LE too"},
    {"--align", "N[:R]", "只在偏移 mod N = R 处（如 512）", "only at offsets where offset mod N = R (as 512)"},
    {"--from", "SECTOR", "起始扇区（含）", "the first sector (included)"},
    {"--to", "SECTOR", "结束扇区（含）", "the last sector (included)"},
    {"--mapfile", "MAP", "ddrescue 格式的搜索映射文件；MAP 已存在时只搜索尚未搜索的部分",
     "a search mapfile in ddrescue's format; an existing MAP searches only what it has not"},
    {"--pos", "OUT.pos", "把列表写成位置文件", "write the list as a position file"},
    {"--output", "OUT.pxt", "把列表写成 PXT 文件", "write the list as a PXT file"},
    {"--", "", "其后的参数都是文件", "every argument after it is a file"},
}};

// The order here is the order in the help, the manual page and the completion. An entry alone does
// not make a command run: RunCommandLine compares the names in its own chain, and a name listed
// only here would have help but end as an unknown command.
constexpr std::array<CommandHelp, 8> kCommands = {{
    {"list", "[--output FILE] FILE...",
     "载入位置文件（*.pos，依次叠加）或一个 *.pxt 文件，把命中列表按 PXT 格式写到标准输出（如 另存PXT）",
     "load position files (*.pos, stacked in order) or one *.pxt file and write the hit list as PXT text to "
     "standard output",
     kListOptions, "kestrand2file list --output hits.pxt hits.pos more.pos", "把两个位置文件的命中列表存为 hits.pxt",
     "save the hit list of two position files as hits.pxt"},
    {"pos", "[--rows LIST] [--output FILE] FILE...",
     "载入 FILE... 后把 LIST 所列序号的行写成 WinHex 位置文件（WinHex Pos v2.1）到标准输出（如 另存POS）",
     "load FILE... and write the rows LIST names as a WinHex position file (WinHex Pos v2.1) to standard output",
     kPosOptions, "kestrand2file pos --rows 1-20 --output first.pos list.pxt", "把 list.pxt 的前 20 行存为位置文件",
     "save the first 20 rows of list.pxt as a position file"},
    {"export", "--source SOURCE (--merged OUT | --separate OUT) [--append | --overwrite] [OPTION...] FILE...",
     "载入 FILE... 后把勾选的区域从 SOURCE 导出（合并保存、分别保存）；源只读打开",
     "load FILE... and copy the marked regions out of SOURCE, which is opened read-only", kExportOptions,
     "kestrand2file export --source /dev/sdb --merged out.bin --rows 1,3 --mapfile out.map hits.pos",
     "把 hits.pos 第 1、3 行的区域从 /dev/sdb 导出到 out.bin，读取结果记在 out.map（中断后再运行即继续）",
     "copy the regions of rows 1 and 3 of hits.pos out of /dev/sdb into out.bin, keeping out.map (run it again "
     "to resume)"},
    {"domain", "[--rows LIST] [--output FILE] FILE...",
     "把勾选的区域写成 ddrescue 的域映射文件（ddrescue -m），供 ddrescue 只救这些区域",
     "write the marked regions as a ddrescue domain mapfile (ddrescue -m), so ddrescue rescues only them",
     kDomainOptions, "kestrand2file domain --output hits.map hits.pos",
     "再用 ddrescue -m hits.map /dev/sdb rescue.img rescue.map",
     "then ddrescue -m hits.map /dev/sdb rescue.img rescue.map"},
    {"size", "--source SOURCE [--rows LIST] [--report FILE.csv] [--output FILE.pxt] FILE...",
     "载入 FILE... 后按文件结构定大小：读出每个勾选行偏移处的文件，把大小设为到文件末尾的扇区数，"
     "把列表按 PXT 格式写出",
     "load FILE... and size each marked row by the file at its offset: the sectors to the file's end; the list "
     "is written as PXT text",
     kSizeOptions, "kestrand2file size --source disk.img --output sized.pxt --report sizes.csv hits.pos",
     "按 disk.img 中每个命中处文件的实际长度定大小，存为 sized.pxt",
     "size every hit by the file found at it in disk.img, saved as sized.pxt"},
    {"search", "--source SOURCE (--term TEXT | --hex HEX | --terms FILE)... [OPTION...] [FILE...]",
     "在 SOURCE 中同时搜索多个词（同步搜索），命中按偏移依次加到 FILE... 载入的列表之后，列表按 PXT 格式写到标准输出",
     "search SOURCE for several terms at once; the hits, by offset, follow the list FILE... loads, written as PXT "
     "text to standard output",
     kSearchOptions, "kestrand2file search --source disk.img --hex FFD8FFE0 --term 发票 --align 512 --pos hits.pos",
     "在 disk.img 扇区开头处搜索 JPEG 文件头和“发票”，存为位置文件",
     "search disk.img at sector starts for JPEG headers and 发票, saved as a position file"},
    {"disks",
     "",
     "列出 打开磁盘 提供的磁盘和卷",
     "list the disks and volumes that 打开磁盘 offers",
     {},
     "kestrand2file disks",
     "列出磁盘和卷",
     "list the disks and volumes"},
    {"map-picture", "MAP OUT.png [--width PIXELS]",
     "把映射文件记录的读取结果画成 PNG 图片：绿色已救出、灰色未读、黄色待修剪、蓝色待刮读、红色坏扇区",
     "draw what a mapfile records as a PNG picture: green rescued, grey not tried, yellow to trim, blue to "
     "scrape, red bad",
     kMapPictureOptions, "kestrand2file map-picture out.map out.png --width 800",
     "把导出时保存的 out.map 画成 800 像素宽的图片", "draw the out.map an export kept as a picture 800 pixels wide"},
}};

// The two blanks after the variable's name are a separator that ManPage looks for, in the English
// text too. They must be the first double blank in the string. Without them find gives npos, npos
// + 2 wraps to 1, and the manual page would lose just the first letter instead of the name.
constexpr std::string_view kEnvironmentZh =
    "KESTRAND_CODEPAGE  PXT 文本和位置文件关键词的代码页：数字（936）、CP 加数字（CP936）或 iconv 认识的名称"
    "（GBK、BIG5、UTF-8）；缺省 936（GBK），Windows 上为系统的代码页";
constexpr std::string_view kEnvironmentEn =
    "KESTRAND_CODEPAGE  the code page of PXT texts and position file keywords: a number (936), CP and a number "
    "(CP936) or a name iconv knows (GBK, BIG5, UTF-8); by default 936 (GBK), on Windows the system's code page";

// One exit status with its meaning in both languages; the number is kept as text because it is
// only ever printed.
struct ExitStatus {
    std::string_view status;
    std::string_view zh;
    std::string_view en;
};
// The numbers must agree with kExitAllCopied, kExitSomeNotCopied and kExitUsage in
// CommandLine.cpp, which are what the commands return. Nothing ties the two together at compile
// time.
constexpr std::array<ExitStatus, 3> kExitStatuses = {{
    {"0", "所有勾选的区域都已完整导出（list、pos、domain、disks、--help、--version：完成）",
     "every marked region was copied in full (list, pos, domain, disks, --help, --version: done)"},
    {"1",
     "有区域未完整导出，或被 Ctrl-C、SIGTERM、SIGHUP 停止；标准输出无法写入；导出后写的报告、哈希日志或图片无法写入",
     "some marked regions were not copied in full, or the export was stopped; standard output could not be written; "
     "the report, hash log or picture written after the copy could not be written"},
    {"2", "用法错误、输入无法读取、disks 被拒绝访问设备、输出被拒绝或容纳不下、--output 文件无法写入，或内存不足",
     "a usage error, an input that could not be read, devices disks was refused, a refused output or one that will "
     "not fit, an --output file that could not be written, or memory that ran out"},
}};

// Fills up with blanks on the right and returns longer text uncut. The width is in bytes, which
// equals screen columns only for ASCII, so it suits option labels but not the Chinese texts.
std::string Pad(std::string_view text, std::size_t width) {
    std::string padded(text);
    if (padded.size() < width) padded.append(width - padded.size(), ' ');
    return padded;
}

// Gives "--rows LIST" for an option with a value and "--force" alone for a switch, with no
// trailing blank that would count towards the column width.
std::string OptionLabel(const OptionHelp& option) {
    return option.value.empty() ? std::string(option.name) : std::string(option.name) + " " + std::string(option.value);
}

// The check for an empty usage keeps "kestrand2file disks" free of a trailing blank.
std::string UsageLine(const CommandHelp& command) {
    std::string line = std::string(kProgram) + " " + std::string(command.name);
    if (!command.usage.empty()) line += " " + std::string(command.usage);
    return line;
}

// The common end of both help texts, in Chinese only. It opens with a line break, so the text
// passed in must already end with one for the blank line to appear.
void AppendEnvironmentAndStatuses(std::string& text) {
    text += "\n环境变量：\n  ";
    text += kEnvironmentZh;
    text += "\n\n退出状态：\n";
    for (const ExitStatus& status : kExitStatuses)
        text += "  " + std::string(status.status) + "  " + std::string(status.zh) + "\n";
}

// roff needs its backslashes doubled and a leading dot or quote kept from being a request.
std::string Roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // \& has no width and only moves the dot or quote away from the line start, where roff would
    // read a request. Just the first character is tested, so a text must be a single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

std::span<const CommandHelp> Commands() { return kCommands; }

// The match is exact, including case. The pointer leads into the constant table, so it stays valid
// for the whole run and the caller frees nothing.
const CommandHelp* FindCommand(std::string_view name) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [name](const CommandHelp& command) { return command.name == name; });
    return found == kCommands.end() ? nullptr : &*found;
}

// The first two lines and the --help line are written out because starting the window is no entry
// of the table. Options are left to CommandHelpText; here each command gets its usage, purpose and
// example.
std::string ProgramHelpText() {
    std::string text = "用法：\n";
    text += "  kestrand2file                         启动窗口\n";
    text += "  kestrand2file FILE.pos|FILE.pxt...    启动窗口并依次载入这些文件（如 打开POS、导入PXT）\n";
    for (const CommandHelp& command : kCommands) {
        text += "  " + UsageLine(command) + "\n";
        text += "      " + std::string(command.zh) + "\n";
        text += "      例：" + std::string(command.example) + "\n";
    }
    text += "  kestrand2file --help | --version\n";
    text += "\n每个命令的选项：kestrand2file 命令 --help（如 kestrand2file export --help）\n";
    AppendEnvironmentAndStatuses(text);
    return text;
}

std::string CommandHelpText(const CommandHelp& command) {
    std::string text = "用法：" + UsageLine(command) + "\n\n" + std::string(command.zh) + "\n";
    // A command without options, such as disks, gets no options heading.
    if (!command.options.empty()) {
        // A first pass finds the widest label so that the second can line up the descriptions. For
        // pos the labels are 11 and 13 bytes long, so --rows LIST gets two blanks more and both
        // descriptions start after 2 + 13 + 2 columns.
        std::size_t width = 0;
        for (const OptionHelp& option : command.options) width = std::max(width, OptionLabel(option).size());
        text += "\n选项：\n";
        for (const OptionHelp& option : command.options)
            text += "  " + Pad(OptionLabel(option), width) + "  " + std::string(option.zh) + "\n";
    }
    text += "\n例：" + std::string(command.exampleZh) + "\n  " + std::string(command.example) + "\n";
    AppendEnvironmentAndStatuses(text);
    return text;
}

// Requests must stand at the start of a line, so each piece appended below ends with a line break.
// The version goes into the quoted title line unescaped and must therefore hold no quote or
// backslash.
std::string ManPage(ManLanguage language, std::string_view version) {
    const bool zh = language == ManLanguage::Chinese;
    // Chooses the language and escapes in one step, so both languages get the same treatment.
    // Markup is joined on outside the call, or its backslashes would be printed.
    auto pick = [zh](std::string_view chinese, std::string_view english) { return Roff(zh ? chinese : english); };
    std::string page = ".TH KESTRAND2FILE 1 \"\" \"Kestrand2File " + std::string(version) + "\" \"" +
                       (zh ? std::string("用户命令") : std::string("User Commands")) + "\"\n";
    // The form "name \- description" is what the tools that index manual pages read for whatis and
    // apropos.
    page += ".SH " + pick("名称", "NAME") + "\nkestrand2file \\- " +
            pick("从磁盘或镜像中按 WinHex 搜索结果提取扇区区域",
                 "cut the regions of WinHex search hits out of a disk or an image") +
            "\n";
    // Left-aligned text keeps roff from stretching the blanks inside usage lines and options to
    // fill the line.
    page += ".ad l\n";
    page += ".SH " + pick("概要", "SYNOPSIS") + "\n";
    // .RI alternates roman and italic and joins its arguments without blanks, so this prints as
    // [FILE.pos|FILE.pxt]... with the file names in italic.
    page += ".B kestrand2file\n.RI [ FILE.pos | FILE.pxt ]...\n.br\n";
    for (const CommandHelp& command : kCommands)
        page += ".B kestrand2file " + std::string(command.name) + "\n" + Roff(command.usage) + "\n.br\n";
    page += ".B kestrand2file\n\\-\\-help | \\-\\-version\n";
    page += ".SH " + pick("描述", "DESCRIPTION") + "\n" +
            pick(
                "没有参数时启动窗口；只给 .pos 和 .pxt 文件时启动窗口并依次载入它们。给出命令时不需要显示器，"
                "与窗口的命令执行同样的代码。消息、读取警告和进度写到标准错误。源（镜像、磁盘、位置文件）"
                "从不以写方式打开。",
                "Without arguments the program opens its window; given only .pos and .pxt files it opens the "
                "window with them loaded in order. Given a command it runs without a display, on the same code as the "
                "window's commands. Messages, the readers' warnings and progress go to standard error. A source "
                "(an image, a disk, a position file) is never opened for writing.") +
            "\n";
    page += ".SH " + pick("命令", "COMMANDS") + "\n";
    for (const CommandHelp& command : kCommands) {
        page += ".TP\n.B " + std::string(command.name) + "\n" + pick(command.zh, command.en) + "\n";
        for (const OptionHelp& option : command.options) {
            // .RS indents the option below its command and .RE ends that. The two must stay paired
            // within each option, or the indent would grow from entry to entry.
            page += ".RS\n.TP\n.B " + Roff(option.name) +
                    (option.value.empty() ? "" : " \\fI" + Roff(option.value) + "\\fR") + "\n" +
                    pick(option.zh, option.en) + "\n.RE\n";
        }
        // .nf keeps the example command as one unfilled line, so a long one is not broken at the
        // margin; .fi turns filling on again before the outer indent is closed.
        page += ".RS\n.PP\n" + pick(command.exampleZh, command.exampleEn) + ":\n.PP\n.nf\n.RS\n" +
                Roff(command.example) + "\n.RE\n.fi\n.RE\n";
    }
    // The variable's name is already printed in bold as the label, so its copy at the start of the
    // text is cut off together with the two blanks.
    page += ".SH " + pick("环境变量", "ENVIRONMENT") + "\n.TP\n.B KESTRAND_CODEPAGE\n" +
            pick(kEnvironmentZh.substr(kEnvironmentZh.find("  ") + 2),
                 kEnvironmentEn.substr(kEnvironmentEn.find("  ") + 2)) +
            "\n";
    page += ".SH " + pick("退出状态", "EXIT STATUS") + "\n";
    for (const ExitStatus& status : kExitStatuses)
        page += ".TP\n.B " + std::string(status.status) + "\n" + pick(status.zh, status.en) + "\n";
    page += ".SH " + pick("参见", "SEE ALSO") + "\n.BR ddrescue (1),\n.BR ddrescuelog (1),\n.BR sha256sum (1)\n";
    return page;
}

// Collects the command names for the first word and one case branch for each command. The branch
// for list reads: list) options="--help --output"; valued="--output" ;;
std::string BashCompletion() {
    std::string commands;
    std::string cases;
    for (const CommandHelp& command : kCommands) {
        if (!commands.empty()) commands += " ";
        commands += command.name;
        // --help is in no option table because RunCommandLine handles it for every known command,
        // so it is put in front here.
        std::string options = "--help";
        std::string valued;
        for (const OptionHelp& option : command.options) {
            options += " " + std::string(option.name);
            // Only options that take a value are gathered, joined by | as the script's test
            // expects.
            if (!option.value.empty()) valued += (valued.empty() ? "" : "|") + std::string(option.name);
        }
        cases += "    " + std::string(command.name) + ") options=\"" + options + "\"";
        if (!valued.empty()) cases += "; valued=\"" + valued + "\"";
        cases += " ;;\n";
    }
    // The first word completes to a command or to a .pos or .pxt file, as the window can open
    // those directly. Later words complete to options only if they start with a dash and the word
    // before is not an option waiting for its value: after --force a dash lists options, after
    // --source it lists files. The bars put around both sides make that test match whole option
    // names.
    return "# bash completion for kestrand2file\n"
           "_kestrand2file() {\n"
           "  local cur prev options=\"\" valued=\"\"\n"
           "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
           "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
           "    COMPREPLY=($(compgen -W \"" +
           commands +
           " --help --version\" -- \"$cur\") $(compgen -f -X '!*.@(pos|POS|pxt|PXT)' -- \"$cur\"))\n"
           "    return\n"
           "  fi\n"
           "  case \"${COMP_WORDS[1]}\" in\n" +
           cases +
           "  esac\n"
           "  # An option's value and the files are file names.\n"
           "  if [[ \"$cur\" == -* ]] && ! [[ \"|$valued|\" == *\"|$prev|\"* ]]; then\n"
           "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "  else\n"
           "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "  fi\n"
           "}\n"
           "complete -o filenames -o bashdefault -F _kestrand2file kestrand2file\n";
}

}  // namespace k2f
