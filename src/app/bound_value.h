#pragma once

#include <QString>

#include <functional>
#include <utility>

namespace lorvane::app
{

// A value shown by one widget. Until bind() it keeps the value itself; from then on the widget holds
// it, so the value and what the widget shows always agree and a change the player makes is in the
// value at once. UI thread only.
// Usage: BoundValue<QString> status_var{"..."}; later status_var.bind(getter, setter); then get()/set().
template <class T> class BoundValue
{
public:
    explicit BoundValue(T initial) : value_(std::move(initial)) {}

    // Hands the value to a widget: `setter` shows it now, `getter` reads it from then on.
    void bind(std::function<T()> getter, std::function<void(const T&)> setter)
    {
        getter_ = std::move(getter);
        setter_ = std::move(setter);
        setter_(value_);
    }

    T get() const { return getter_ ? getter_() : value_; }

    void set(const T& value)
    {
        if (setter_)
            setter_(value);
        else
            value_ = value;
    }

private:
    T value_;
    std::function<T()> getter_;
    std::function<void(const T&)> setter_;
};

using BoundText = BoundValue<QString>;
using BoundFlag = BoundValue<bool>;

} // namespace lorvane::app
