#include "Net/Http.hpp"

#include "Address.hpp"
#include "Curl.hpp"
#include "Transfer.hpp"

#include <algorithm>

namespace platform::net {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Makes room for `more` bytes after the body. With a budget, the buffer's
// whole size is what the body holds, and while it grows the old buffer and
// the new one are both held: the usual doubling while the budget allows,
// then once to all that is left of it. `taken` is what the buffer holds of
// the budget.
void reserveFor(std::string& body, std::size_t more, ByteBudget& budget, std::size_t& taken,
                const detail::Address& address) {
    const std::size_t needed = body.size() + more;
    if (needed <= body.capacity()) return;
    std::size_t target = std::max(needed, 2 * body.capacity());
    if (!budget.take(target)) {
        target = budget.left();
        if (target < needed || !budget.take(target))
            throw NetError(ErrorKind::budgetExceeded, "HTTP GET " + address.display +
                                                          ": responses taken in together passed their shared limit of " +
                                                          std::to_string(budget.limit()) + " bytes");
    }
    body.reserve(target);
    budget.giveBack(taken);
    taken = target;
}

} // namespace

bool ByteBudget::take(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
        if (bytes > limit_ - std::min(limit_, used)) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (equalsIgnoringCase(n, name)) return v;
    return std::nullopt;
}

bool isLoopbackURL(std::string_view url) {
    detail::ensureGlobalInit();
    auto parsed = detail::parseAddress(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && detail::isLoopbackHost(parsed->host);
}

bool isWebURL(std::string_view url) {
    detail::ensureGlobalInit();
    auto parsed = detail::parseAddress(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty();
}

std::string joinURL(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string out(base);
    out += '/';
    out += path;
    return out;
}

Response get(const Request& request) {
    Response response;
    detail::Transfer transfer;
    std::size_t taken = 0;
    detail::configure(transfer, request,
                      [&body = response.body, &transfer, &taken, budget = request.budget.get()](std::string_view piece) {
                          if (budget) reserveFor(body, piece.size(), *budget, taken, transfer.address);
                          body.append(piece);
                      });
    response.status = detail::classify(transfer, detail::transfer(transfer));
    response.headers = std::move(transfer.headers);
    response.budgetHeld = taken;
    return response;
}

} // namespace platform::net
