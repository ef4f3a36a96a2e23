// Published<T>: a published value of a model object that tells the object's will-change
// signal before each change. Observers of the value itself are told after the change, as with
// any outside::Observable; observers of the object's will-change signal are told before it,
// while the value still reads as it was, so one subscription covers every published value of
// the object.
//
//   outside::Subject<void> objectWillChange;
//   Published<int> count{objectWillChange, 0};
//   count.set(1);   // objectWillChange is sent (count still 0), then count's observers get (0, 1)
//   count.set(1);   // equal: nobody is told
//
// A model that tells its will-change signal before every write, equal or not, takes
// Published<T, Announce::everyWrite>; its value's own observers still hear only real changes.
// A model whose published values tell their own observers of every write too (equal or not,
// none over none included) takes Published<T, Announce::always>: the value is an
// outside::Observable made with outside::Notify::always.
//
// `observeWillSet` tells one value's new value with its announcement, before it is stored (the
// value still reads as it was): for an observer that works with the incoming value while the
// object still holds the old one.
//
// Same thread rules as the object it belongs to.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Outside/Dispatch/Observable.h"

namespace outside {

enum class Announce { changes, everyWrite, always };

template <typename T, Announce When = Announce::changes>
class Published : public outside::Observable<T> {
public:
    explicit Published(outside::Subject<void>& willChange) requires std::is_default_constructible_v<T>
        : Published(willChange, T{}) {}
    Published(outside::Subject<void>& willChange, T initial)
        : outside::Observable<T>(std::move(initial), When == Announce::always ? outside::Notify::always : outside::Notify::onChange),
          willChange_(willChange) {}

    void set(T value) {
        if (When == Announce::changes && *this->snapshot() == value) return;
        willChange_.send();
        willSet_.send(value);
        outside::Observable<T>::set(std::move(value));
    }

    void setShared(std::shared_ptr<const T> value) {
        if (!value) return;
        if (When == Announce::changes) {
            if (auto now = this->snapshot(); now == value || *now == *value) return;
        }
        willChange_.send();
        willSet_.send(*value);
        outside::Observable<T>::setShared(std::move(value));
    }

    // Runs `observer` with each announced new value, before it is stored.
    [[nodiscard]] Subscription observeWillSet(std::function<void(const T& newValue)> observer) {
        return willSet_.subscribe(std::move(observer));
    }

private:
    outside::Subject<void>& willChange_;
    outside::Subject<T> willSet_;
};

}  // namespace outside
