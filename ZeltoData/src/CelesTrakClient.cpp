#include "ZeltoData/CelesTrakClient.hpp"

#include "ZeltoData/SatelliteRecord.hpp"

#include "ZeltoCore/TLEParser.hpp"

#include "Dispatch/StartThread.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace zelto {

bool isValidUTF8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Element sets are ASCII: eight bytes at a time while no byte has its top bit.
        uint64_t eight;
        while (end - p >= 8 && (std::memcpy(&eight, p, 8), (eight & 0x8080808080808080u) == 0)) p += 8;
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t length;
        uint32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < length) return false;
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

CelesTrakClient::CelesTrakClient(Session session, std::string serviceBaseAddress, std::size_t downloadBudget)
    : session_(std::move(session)), serviceBaseAddress_(std::move(serviceBaseAddress)), downloadBudget_(downloadBudget) {
    std::string_view base = serviceBaseAddress_;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    baseURL_ = std::string(base) + std::string(SatelliteGroupDefinition::servicePath);
}

std::vector<TLEElements> CelesTrakClient::decodeResponse(long status, std::string_view body) {
    if (status < 200 || status > 299) throw CelesTrakError::httpError(status);
    if (!isValidUTF8(body)) throw CelesTrakError::invalidResponseEncoding();
    auto elements = TLEParser::parse(body);
    std::erase_if(elements, [](const TLEElements& e) { return !isStorable(e); });
    return elements;
}

struct CelesTrakClient::Batch {
    explicit Batch(std::size_t limit) : budget(std::make_shared<platform::net::ByteBudget>(limit)) {}
    std::shared_ptr<platform::net::ByteBudget> budget;
    // Reading an answer briefly holds its text and its sets side by side:
    // one answer at a time.
    std::mutex reading;
};

namespace {

// Heap bytes of a text beyond the object itself; none while it is short
// enough to live inside it.
std::size_t heapBytes(const std::string& text) {
    static const std::size_t inside = std::string().capacity();
    return text.capacity() > inside ? text.capacity() + 1 : 0;
}

// What read element sets hold in memory.
std::size_t footprint(const std::vector<TLEElements>& sets) {
    std::size_t bytes = sets.capacity() * sizeof(TLEElements);
    for (const auto& e : sets) bytes += heapBytes(e.name) + heapBytes(e.line1) + heapBytes(e.line2);
    return bytes;
}

// More than reading `body` can hold at its peak: every text byte once, and
// per element set (at most one per line that starts with "1") its object
// twice over while the list grows, the line list and allocation overhead.
std::size_t readingBound(std::string_view body) {
    std::size_t sets = 0;
    bool lineStart = true;
    for (const char c : body) {
        if (lineStart && c == '1') ++sets;
        if (c == '\n' || c == '\r') lineStart = true;
        else if (c != ' ' && c != '\t') lineStart = false;
    }
    return body.size() + sets * (2 * sizeof(TLEElements) + 192);
}

[[noreturn]] void overBudget(SatelliteGroupDefinition group, const platform::net::ByteBudget& budget) {
    const platform::net::NetError error(platform::net::ErrorKind::budgetExceeded,
                                        "element sets of group '" + std::string(group.groupID()) +
                                            "' read together with the others passed their shared limit of " +
                                            std::to_string(budget.limit()) + " bytes");
    throw CelesTrakError::networkError(error, std::make_exception_ptr(error));
}

} // namespace

std::vector<TLEElements> CelesTrakClient::fetchTLEs(SatelliteGroupDefinition group, std::stop_token stop) const {
    Batch batch(downloadBudget_);
    return fetch(group, std::move(stop), batch);
}

std::vector<TLEElements> CelesTrakClient::fetch(SatelliteGroupDefinition group, std::stop_token stop, Batch& batch) const {
    const std::string request = group.celestrakURL(serviceBaseAddress_);
    platform::net::Response response;
    try {
        platform::net::Request get;
        get.url = request;
        get.stop = std::move(stop);
        get.budget = batch.budget;
        response = session_(get);
    } catch (const platform::net::NetError& error) {
        if (error.kind() == platform::net::ErrorKind::invalidURL) throw CelesTrakError::invalidURL(request);
        throw CelesTrakError::networkError(error, std::current_exception());
    } catch (const std::exception& error) {
        throw CelesTrakError::networkError(error, std::current_exception());
    }
    // The sets read from the answer take its place in the budget.
    auto& budget = *batch.budget;
    std::vector<TLEElements> elements;
    {
        std::lock_guard reading(batch.reading);
        const std::size_t bound = readingBound(response.body);
        if (!budget.take(bound)) overBudget(group, budget);
        try {
            elements = decodeResponse(response.status, response.body);
        } catch (...) {
            budget.giveBack(bound);
            throw;
        }
        std::string().swap(response.body);
        budget.giveBack(response.budgetHeld);
        const std::size_t held = footprint(elements);
        if (held <= bound) {
            budget.giveBack(bound - held);
        } else if (!budget.take(held - bound)) {
            budget.giveBack(bound);
            overBudget(group, budget);
        }
    }
    // A service that has the group always lists some of it: an answer without
    // a single element set is an error page or a cut body, not an empty group.
    if (elements.empty()) throw CelesTrakError::noElementsFound(std::string(group.groupID()));
    return elements;
}

std::vector<CelesTrakClient::GroupElements> CelesTrakClient::fetchAllGroups(
    const std::vector<SatelliteGroupDefinition>& groups, std::stop_token stop) const {
    std::vector<GroupElements> results;
    if (groups.empty()) return results;

    std::mutex mutex;
    std::optional<CelesTrakError> firstError;
    std::exception_ptr firstOther;  // anything that is not a CelesTrakError (out of memory)
    std::stop_source children;
    Batch batch(downloadBudget_);
    // The caller's stop reaches every child.
    std::stop_callback forward(stop, [&children] { children.request_stop(); });
    {
        std::vector<std::jthread> downloads;
        downloads.reserve(groups.size());
        for (const auto group : groups) {
            const auto download = [&, group] {
                try {
                    auto elements = fetch(group, children.get_token(), batch);
                    std::lock_guard lock(mutex);
                    results.emplace_back(group, std::move(elements));
                } catch (const CelesTrakError& error) {
                    std::lock_guard lock(mutex);
                    if (!firstError && !firstOther) firstError = error;
                    children.request_stop();
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!firstError && !firstOther) firstOther = std::current_exception();
                    children.request_stop();
                }
            };
            // A group that gets no thread of its own is downloaded here, before the next starts.
            if (!platform::dispatch::startThread("CelesTrakClient", "groups are downloaded one after another",
                                                 [&] { downloads.emplace_back(download); }))
                download();
        }
    }  // every download has ended here
    if (firstError) throw *firstError;
    if (firstOther) std::rethrow_exception(firstOther);
    return results;
}

} // namespace zelto
