/*
 * Gathers the computer's facts on Windows from the system information, the DNS host name, the
 * registry and the list of network adapters. Each helper reads one source and returns an empty
 * value or 0 when it gets nothing, so one failed source leaves the other facts intact. Wide texts
 * pass through one UTF-8 conversion on their way into the result.
 */
#ifdef _WIN32

#include "platform/machine_facts.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

namespace korvella::platform {
namespace {

std::string to_utf8(const wchar_t* text, int length) {
    if (!text || length <= 0) return {};
    // The first call only measures, the second fills. With an explicit length no terminator is
    // added or counted, so the size fits the string exactly.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::string architecture_name() {
    SYSTEM_INFO info{};
    // The native variant matters for a 32-bit process on 64-bit Windows, where GetSystemInfo would
    // report x86.
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "AMD64";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "ARM64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        case PROCESSOR_ARCHITECTURE_ARM:
            return "ARM";
        case PROCESSOR_ARCHITECTURE_IA64:
            return "IA64";
        default:
            return {};
    }
}

std::string computer_name() {
    DWORD size = 0;
    // Without a buffer this call only stores the needed size, terminator included; after the
    // successful second call the size no longer counts the terminator.
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) return {};
    std::vector<wchar_t> buffer(size + 1, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, buffer.data(), &size)) return {};
    return to_utf8(buffer.data(), static_cast<int>(size));
}

std::optional<std::string> machine_guid() {
    HKEY key = nullptr;
    // The 64-bit view is requested because a 32-bit process would otherwise be redirected to a
    // different registry branch.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::string> result;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, L"MachineGuid", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ && bytes > 0) {
        // One spare element covers an odd byte count and a missing terminator: 74 bytes give 37 +
        // 1 = 38 elements. The second query takes the byte count as its capacity and updates it.
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &bytes) == ERROR_SUCCESS) {
            // The stored text may or may not carry its terminating zero.
            std::size_t length = bytes / sizeof(wchar_t);
            while (length > 0 && buffer[length - 1] == L'\0') --length;
            result = to_utf8(buffer.data(), static_cast<int>(length));
        }
    }
    RegCloseKey(key);
    return result;
}

// iphlpapi is loaded at run time so that the library needs no extra link input.
using GetAdaptersAddressesFn = ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);

// The address of an Ethernet or Wi-Fi adapter, preferring a globally unique one, and among equals
// the adapter with the smallest name (its GUID), so the choice does not depend on link state.
std::uint64_t hardware_address() {
    // Restricting the search to System32 keeps a DLL of the same name in another folder from being
    // loaded.
    HMODULE lib = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!lib) return 0;
    auto get_addresses = reinterpret_cast<GetAdaptersAddressesFn>(
        reinterpret_cast<void*>(GetProcAddress(lib, "GetAdaptersAddresses")));
    std::uint64_t best = 0;
    if (get_addresses) {
        const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                            GAA_FLAG_SKIP_UNICAST | GAA_FLAG_INCLUDE_ALL_INTERFACES;
        ULONG size = 16 * 1024;
        std::vector<unsigned char> buffer;
        // This starting value lets the loop run its first pass. When the buffer is too small the
        // call raises size to what it needs, and the next pass allocates that; the number of tries
        // is limited because the adapter list can grow between calls.
        ULONG rc = ERROR_BUFFER_OVERFLOW;
        for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
            buffer.assign(size, 0);
            rc = get_addresses(AF_UNSPEC, flags, nullptr,
                               reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
        }
        if (rc == NO_ERROR) {
            // Above both possible ranks, 0 and 1, so the first usable adapter is taken whatever
            // its name.
            int best_rank = 1 << 30;
            std::string best_name;
            for (auto* a = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); a; a = a->Next) {
                if (a->PhysicalAddressLength != 6) continue;
                if (a->IfType != IF_TYPE_ETHERNET_CSMACD && a->IfType != IF_TYPE_IEEE80211) continue;
                std::uint64_t value = 0;
                // The first octet ends up in the highest bits, so 00:00:00:00:01:02 becomes 258,
                // the same number the Linux parser gives.
                for (int i = 0; i < 6; ++i) value = (value << 8) | a->PhysicalAddress[i];
                if (value == 0 || value == 0xFFFFFFFFFFFFULL) continue;
                // The 0x02 bit of the first octet marks a locally assigned address, which wins
                // only if no universal one is found.
                const int rank = ((a->PhysicalAddress[0] & 0x02) != 0) ? 1 : 0;
                const std::string name = a->AdapterName ? a->AdapterName : "";
                if (rank < best_rank || (rank == best_rank && name < best_name)) {
                    best_rank = rank;
                    best_name = name;
                    best = value;
                }
            }
        }
    }
    // Released only after the last use of get_addresses, which points into this library.
    FreeLibrary(lib);
    return best;
}

}  // namespace

MachineFacts read_machine_facts() {
    MachineFacts facts;
    facts.os_name = "Windows";
    facts.architecture = architecture_name();
    facts.computer_name = computer_name();
    facts.hardware_address = hardware_address();
    facts.machine_guid = machine_guid();
    return facts;
}

}  // namespace korvella::platform

#endif  // _WIN32
