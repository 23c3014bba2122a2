// The file list's items as a Qt table model over runtime::ListView: three columns (the item
// text and two sub-items) and the item's picture. Items appended by the engine are announced
// to the views in batches, once per turn of the event loop or at the list's Refresh, so a
// listing of 100,000 entries costs one insertion, not 100,000.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <functional>

#include "resources/Art.h"
#include "runtime/ListView.h"

namespace kit {

class ListModel : public QAbstractTableModel, private runtime::ListObserver {
    Q_OBJECT
public:
    explicit ListModel(runtime::ListView& list, QObject* parent = nullptr);
    ~ListModel() override;

    runtime::ListView& list() { return m_list; }
    // Announces the items appended since the last flush.
    void flush();
    // The item shown in a row (0-based), or nullptr.
    runtime::ListItem* itemAt(int row) const;
    // What a row shows besides its texts and picture (a background, a tool tip), asked
    // before them; an invalid value leaves the role to the model. Empty: nothing.
    using Marker = std::function<QVariant(const runtime::ListItem& item, int role)>;
    void setMarker(Marker marker);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void viewModeChanged(int view);
    void refreshRequested();

private:
    void itemsAppended(std::int32_t first, std::int32_t last) override;
    void itemChanged(std::int32_t index) override;
    void itemRemoved(std::int32_t index) override;
    void listCleared() override;
    void viewChanged(int view) override;
    void refreshed() override;

    runtime::ListView& m_list;
    int m_shown = 0;            // rows the views know of
    bool m_flushQueued = false;
    bool m_large = false;       // large icons view: pictures of the large list
    QIcon m_small[art::ListPictureCount], m_big[art::ListPictureCount];
    Marker m_marker;
};

}  // namespace kit
