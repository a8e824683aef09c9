// A COM enumerator over a snapshot of AddRef'ed items: IEnumConnections (CONNECTDATA) and
// IEnumConnectionPoints (IConnectionPoint*) share it.
#pragma once

#include <ocidl.h>

#include <vector>

namespace pk::com {

inline IUnknown* ItemUnknown(const CONNECTDATA& item) { return item.pUnk; }
inline IUnknown* ItemUnknown(IConnectionPoint* item) { return item; }

template <class EnumInterface, class Item>
class CEnumerator final : public EnumInterface {
public:
    // Takes its own references to the items.
    CEnumerator(const std::vector<Item>& items, const IID& iid) : items_(items), iid_(iid)
    {
        for (const Item& item : items_)
            ItemUnknown(item)->AddRef();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *object = static_cast<EnumInterface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override
    {
        if (out == nullptr || (count > 1 && fetched == nullptr))
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && position_ < items_.size(); ++n, ++position_) {
            out[n] = items_[position_];
            ItemUnknown(out[n])->AddRef();
        }
        if (fetched != nullptr)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        const size_t left = items_.size() - position_;
        position_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(EnumInterface** clone) override
    {
        if (clone == nullptr)
            return E_POINTER;
        auto* copy = new (std::nothrow) CEnumerator(items_, iid_);
        if (copy == nullptr)
            return E_OUTOFMEMORY;
        copy->position_ = position_;
        *clone = copy;
        return S_OK;
    }

private:
    ~CEnumerator()
    {
        for (const Item& item : items_)
            ItemUnknown(item)->Release();
    }

    std::vector<Item> items_;
    IID iid_;
    size_t position_ = 0;
    LONG refs_ = 1;
};

}  // namespace pk::com
