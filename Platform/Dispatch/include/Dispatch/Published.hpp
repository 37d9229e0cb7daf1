#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

// A stored value that tells its observers of every assignment, equal or not.
// Not synchronised: it lives on the thread of its owner (the main thread).
namespace platform::dispatch {

// Ends an observation when destroyed or reset.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset() {
        if (auto cancel = std::exchange(cancel_, {})) cancel();
    }

private:
    std::function<void()> cancel_;
};

template <typename T>
class Published {
public:
    using Observer = std::function<void(const T&)>;

    Published() = default;
    explicit Published(T value) : value_(std::move(value)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }

    // Stores the value, then calls every observer with it, in subscription order.
    void set(T value) {
        value_ = std::move(value);
        // A copy, so observers may subscribe or cancel while being called.
        const auto observers = observers_->map;
        for (const auto& [id, observer] : observers)
            if (observers_->map.count(id)) observer(value_);
    }

    // The subscription may outlive this value; cancelling it then does nothing.
    [[nodiscard]] Subscription subscribe(Observer observer) const {
        const uint64_t id = observers_->nextID++;
        observers_->map.emplace(id, std::move(observer));
        std::weak_ptr<Observers> weak = observers_;
        return Subscription([weak, id] {
            if (auto observers = weak.lock()) observers->map.erase(id);
        });
    }

private:
    struct Observers {
        uint64_t nextID = 0;
        std::map<uint64_t, Observer> map;
    };
    T value_{};
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

} // namespace platform::dispatch
