/*
 * Builds the sample's screen, scenes and menu commands around one shared SampleLibrary. The views
 * hold no items of their own: they observe the library in body() and their actions write back to
 * it, which is how a click in one column reaches the others. Deleting takes two steps: rows and
 * menu only set pendingDeleteID, and the alert in SampleScreen does the removing. SampleCommands
 * finds the library as the focused object that the screen publishes.
 */
#include "Outside/UI/Sample/SampleScreen.h"

#include <chrono>

#include "Outside/UI/Observe.h"
#include "Outside/UI/Pasteboard.h"

namespace outside::ui::sample {

namespace {

using namespace std::chrono_literals;

struct Sidebar {
    std::shared_ptr<SampleLibrary> library;
    Element body(Context& cx) const {
        // The list writes the tag of the chosen row straight into the library's source, so the
        // tags below are the same strings that listedItems() compares with.
        auto source = binding(cx, library, &SampleLibrary::source);
        auto items = observe(cx, library->items);
        // The counts cover the whole library, whatever the search text or the chosen source leaves
        // in the list.
        long long favourites = 0;
        for (const auto& i : items) favourites += i.isFavourite ? 1 : 0;
        return List(source, {
                                Section({
                                    Label("All Items", "key").tag(std::string(SampleLibrary::allSource)),
                                    Label("Favourites", "star").tag(std::string(SampleLibrary::favouritesSource)),
                                }, Text("Library")),
                            })
            .accessibilityIdentifier("Sidebar")
            .help(std::to_string(items.size()) + " items, " + std::to_string(favourites) + " favourites");
    }
};

// One row of the list; equal rows are not evaluated again when the list is.
struct ItemRow {
    // The row holds a copy of its item rather than the library, which is what lets two rows be
    // compared by value: a changed title or favourite mark makes them differ.
    SampleItem item;
    bool operator==(const ItemRow&) const = default;
    Element body(Context&) const {
        return HStack({
            Image(item.isFavourite ? "star.fill" : "key"),
            VStack({Text(item.title).font(Font{Font::Style::headline}),
                    Text(item.userName).foregroundStyle(Color::secondary())},
                   2, HorizontalAlignment::leading),
            Spacer(),
        }).accessibilityIdentifier("Row-" + std::to_string(item.id));
    }
};

struct ItemsList {
    std::shared_ptr<SampleLibrary> library;
    Element body(Context& cx) const {
        auto selection = binding(cx, library, &SampleLibrary::selectedID);
        // The values of these two are dropped on purpose. listedItems() reads with get(), which
        // does not tie this view to the library, so without these calls a new item or another
        // source would not bring the list up to date.
        observe(cx, library->items);
        observe(cx, library->source);
        const std::string search = observe(cx, library->searchText);
        const auto listed = library->listedItems();
        // An empty list has two messages. Without a search text it says there are no items, which
        // also happens when favourites are chosen and none is marked; with one it repeats the text
        // that found nothing.
        if (listed.empty()) {
            return search.empty() ? ContentUnavailableView(Label("No Items", "key"), Text("Items you add appear here."))
                                  : ContentUnavailableView(Label("No Results", "magnifyingglass"),
                                                           Text("Nothing matches “" + search + "”."));
        }
        // The actions below outlive this call, so they capture their own shared pointer to the
        // library and not this view.
        auto library = this->library;
        return List(selection, {ForEach(listed, [](const SampleItem& i) { return i.id; }, [library](const SampleItem& i) {
                        // Actions keep the id and look the item up when they run. A copy action
                        // therefore takes the item's current values, and does nothing if the item
                        // has been removed since.
                        const int id = i.id;
                        return Element(ItemRow{i})
                            .contextMenu({
                                Button(Label("Copy User Name", "doc.on.doc"), [library, id] {
                                    if (auto it = library->item(id)) Pasteboard::general().setString(it->userName);
                                }),
                                Button(Label("Copy Password", "key"), [library, id] {
                                    if (auto it = library->item(id)) Pasteboard::general().setString(it->password, true, 60s);
                                }),
                                Button(i.isFavourite ? "Remove from Favourites" : "Add to Favourites",
                                       [library, id, fav = i.isFavourite] { library->setFavourite(id, !fav); }),
                                Divider(),
                                Button(Label("Delete…", "trash"), [library, id] { library->pendingDeleteID.set(id); },
                                       ButtonRole::destructive),
                            })
                            .swipeActions({Button(Label("Delete", "trash"), [library, id] { library->pendingDeleteID.set(id); },
                                                  ButtonRole::destructive)});
                    })})
            .accessibilityIdentifier("ItemsList");
    }
};

// A password shown as bullets until the pointer rests on it.
struct PasswordValue {
    std::string password;
    bool operator==(const PasswordValue&) const = default;
    Element body(Context& cx) const {
        // One flag decides the text, the line limit and the accessibility label together, so what
        // is read aloud is hidden and revealed along with what is drawn.
        auto hovering = cx.state<bool>("hovering", false);
        std::string shown;
        for (std::size_t i = 0; i < password.size(); ++i) shown += "\u2022";
        return Text(hovering.get() ? password : shown)
            .font(Font{}.monospacedFont())
            .lineLimit(hovering.get() ? std::nullopt : std::optional<int>(1))
            .onHover([hovering](bool inside) { hovering.set(inside); })
            .accessibilityLabel(hovering.get() ? password : std::string("Password hidden"))
            .accessibilityAction("Reveal Password", [hovering] { hovering.set(true); })
            .accessibilityIdentifier("PasswordValue");
    }
};

struct Detail {
    std::shared_ptr<SampleLibrary> library;
    Element body(Context& cx) const {
        const auto selected = observe(cx, library->selectedID);
        // Observed for its effect alone: item() reads with get(), and a favourite mark set
        // elsewhere has to show here too.
        observe(cx, library->items);
        // No selection and a selected id that is no longer in the library both end up as no item,
        // and so show the same placeholder.
        const auto item = selected ? library->item(*selected) : std::nullopt;
        if (!item)
            return ContentUnavailableView(Label("No Item Selected", "key"), Text("Select an item to see its details."));
        return Form({
                        Text(item->title).font(Font{Font::Style::title2}).accessibilityIdentifier("DetailTitle"),
                        LabeledContent(Text("User Name"), Text(item->userName).accessibilityIdentifier("UserNameValue")),
                        LabeledContent(Text("Password"), PasswordValue{item->password}),
                        LabeledContent(Text("Favourite"), Text(item->isFavourite ? "Yes" : "No")),
                    })
            .navigationTitle(item->title)
            .accessibilityIdentifier("DetailView");
    }
};

struct AddItemSheet {
    std::shared_ptr<SampleLibrary> library;
    Element body(Context& cx) const {
        // The three fields are drafts in this view's state. The library sees nothing until save()
        // runs, so cancelling has nothing to undo.
        auto title = cx.state<std::string>("title");
        auto user = cx.state<std::string>("user");
        auto password = cx.state<std::string>("password");
        auto dismiss = cx.environment(env::dismiss);
        auto library = this->library;
        auto save = [library, title, user, password, dismiss] {
            // The Save button is disabled without a title, but submitting the title field calls
            // save() directly, so the check is needed here as well.
            if (title.get().empty()) return;
            const int id = library->add(title.get(), user.get(), password.get());
            // add() returns the new item's id, and selecting it makes the detail column show the
            // item once the sheet closes.
            library->selectedID.set(id);
            dismiss();
        };
        return VStack({
                          Text("New Item").font(Font{Font::Style::headline}),
                          Form({
                              TextField("Title", title.binding()).onSubmit(save).accessibilityIdentifier("TitleField"),
                              TextField("User Name", user.binding()).accessibilityIdentifier("UserField"),
                              SecureField("Password", password.binding()).accessibilityIdentifier("PasswordField"),
                          }),
                          HStack({Spacer(), Button("Cancel", [dismiss] { dismiss(); }, ButtonRole::cancel)
                                                .keyboardShortcut(KeyboardShortcut::cancelAction()),
                                  Button("Save", save)
                                      .disabled(title.get().empty())
                                      .keyboardShortcut(KeyboardShortcut::defaultAction())
                                      .accessibilityIdentifier("SaveButton")}),
                      },
                      12)
            .padding(16)
            .frame(Frame::widths(320, std::nullopt));
    }
};

}  // namespace

Element SampleScreen::body(Context& cx) const {
    auto library = this->library;
    // The id drives the alert: setting it from a row, a swipe or the menu presents the alert, and
    // clearing it takes the alert away.
    auto pending = observe(cx, library->pendingDeleteID);
    // Looked up only to name the item in the alert's title. If the id matches no item, the title
    // falls back to a general question.
    auto pendingItem = pending ? library->item(*pending) : std::nullopt;
    // A yes-or-no view of pendingDeleteID, true while an id is waiting. Setting it to false clears
    // the id; setting it to true changes nothing, since there would be no id to go with it.
    Binding<bool> confirming([library] { return library->pendingDeleteID.get().has_value(); },
                             [library](bool on) {
                                 if (!on) library->pendingDeleteID.set(std::nullopt);
                             });
    const Frame sidebar = Frame::widths(170, 190);
    const Frame content = Frame::widths(230, 270);
    const Frame detail = Frame::widths(280, 320);
    return NavigationSplitView({
                                   Element(Sidebar{library}).frame(sidebar),
                                   Element(ItemsList{library}).frame(content),
                                   Element(Detail{library}).frame(detail),
                               })
        .searchable(binding(cx, library, &SampleLibrary::searchText), "Search Items")
        .toolbar({Button(Label("New Item", "plus"), [library] { library->isAddSheetPresented.set(true); })
                      .keyboardShortcut({"n", EventModifiers::command})
                      .help("Add an item")
                      .accessibilityIdentifier("AddItemButton")})
        .sheet(binding(cx, library, &SampleLibrary::isAddSheetPresented), [library] { return Element(AddItemSheet{library}); })
        .alert(pendingItem ? "Delete “" + pendingItem->title + "”?" : std::string("Delete Item?"), confirming,
               {Button("Delete", [library, pending] {
                    // Uses the id captured when the alert was built, not the observable, so it
                    // does not matter whether dismissing the alert clears pendingDeleteID before
                    // or after this action runs. remove() also clears the selection if it was on
                    // this item.
                    if (pending) library->remove(*pending);
                }, ButtonRole::destructive),
                Button("Cancel", [] {}, ButtonRole::cancel)},
               Text("This item will be removed from the library."))
        .focusedObject(library, /*scene=*/true)
        .accessibilityIdentifier("SampleScreen");
}

// The main window and the settings capture the same library pointer, so both read one set of
// items, and the closures keep it alive.
std::vector<Scene> sampleScenes(std::shared_ptr<SampleLibrary> library) {
    return {
        Scene::WindowGroup("Library", "main", [library] { return Element(SampleScreen{library}); }),
        Scene::Settings([library] {
            return Form({Text("Library").font(Font{Font::Style::headline}),
                         Text(std::to_string(library->items.get().size()) + " items")})
                .padding(16);
        }),
    };
}

Element SampleCommands::body(Context& cx) const {
    // May be null when no screen publishes a library. Then hasSelection is false without a look at
    // the selection, the commands are disabled, and each action still checks the pointer for
    // itself.
    auto library = cx.focusedObject<SampleLibrary>();
    const bool hasSelection = library && observe(cx, library->selectedID).has_value();
    return Commands({
        CommandGroup(CommandPosition::after, CommandPlacement::newItem,
                     {Button(Label("New Item…", "plus"), [library] {
                          if (library) library->isAddSheetPresented.set(true);
                      })
                          .keyboardShortcut({"n", EventModifiers::command | EventModifiers::shift})
                          .disabled(!library)}),
        CommandMenu("Item", {Button("Add to Favourites", [library] {
                                 // The selection is read when the command runs, not when the menu
                                 // is built, so it applies to the item selected at that moment.
                                 // Unlike the row's menu entry, which toggles the mark, this one
                                 // only sets it.
                                 if (auto id = library ? library->selectedID.get() : std::nullopt) library->setFavourite(*id, true);
                             }).disabled(!hasSelection),
                             Divider(),
                             Button(Label("Delete…", "trash"), [library] {
                                 // Only asks for the deletion, through the same id the rows set,
                                 // so the menu goes through the screen's confirmation too.
                                 if (auto id = library ? library->selectedID.get() : std::nullopt) library->pendingDeleteID.set(*id);
                             }).disabled(!hasSelection)}),
    });
}

}  // namespace outside::ui::sample
