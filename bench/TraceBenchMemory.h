#pragma once
// What the trace benches measure memory and logs by, and the one huge statement they import.
#include <cstring>
#include <fstream>
#include <string>

// A size line of /proc/self/status ("VmHWM:", "VmRSS:") in bytes; 0 when it is missing.
inline size_t StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
    return 0;
}

inline size_t PeakResidentBytes() { return StatusBytes("VmHWM:"); }
inline size_t ResidentBytes() { return StatusBytes("VmRSS:"); }

inline size_t FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return size_t(file.tellg());
}

// A statement of one line of at least `megabytes` MB: a query with a long IN list.
inline std::string HugeInListStatement(size_t megabytes)
{
    std::string sql = "SELECT ID FROM ORDERS WHERE ID IN (";
    while (sql.size() < megabytes << 20) sql += "123456, ";
    sql += "0)";
    return sql;
}
