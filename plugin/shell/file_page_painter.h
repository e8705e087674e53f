// The plug-in on the host's File page: on the Open and the Save As page an
// action "Google Drive" that adds an account, and for every account a place
// ("Google_" and the account's address) whose pane is that account's page.
// The painter observes the site registry and keeps the places in step, and
// asks before it removes an account whose place the user removes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "plugin_host_sdk.h"
#include "registry/subject_observer.h"

class CGoogleSiteEntryPage;
class CDocStoreSiteInfoRegistry;

class CFilePageUIPainter : public CObserver {
 public:
  CFilePageUIPainter();
  // Frees only memory: Shutdown gave back everything else first.
  ~CFilePageUIPainter() override;

  // Adds the actions and the places of every account, once.
  void Install();
  // Both places of one account; false without a File page.
  bool AddAccountPlaces(const std::u16string& key);
  // Takes an account's places out and puts them in again, with the same panes.
  void RefreshPlaces(const std::u16string& key);
  // Removes the places of that name; with a registry, their panes go too.
  void RemovePlaces(const std::u16string& placeName, CDocStoreSiteInfoRegistry* registry);
  void Update(CSubject* subject) override;

  // The plug-in is unloading: takes every place off the File page (the host
  // takes down a pane on show while it still lives), gives the removal
  // handler back, destroys the panes and leaves the registry. Afterwards the
  // painter holds nothing of the host's or the registry's.
  void Shutdown();

  size_t PaneCount() const { return panes_.size(); }

 private:
  struct PaneRecord {
    std::unique_ptr<CGoogleSiteEntryPage> pane;
    int mode;
  };
  void AddPlace(PhPageView view, const std::u16string& placeName, const std::u16string& key, int placeKind,
                CGoogleSiteEntryPage* pane, bool googlePlace, int imageId);
  // Takes the place of that name off both pages (166/3).
  void TakePlaceOff(const std::u16string& placeName);

  std::multimap<std::u16string, PaneRecord> panes_;
  bool attached_ = false;
  bool installed_ = false;
  std::unique_ptr<PhRemovalHandlerRecord> removalRecord_;
  PhHandle removalHandle_ = 0;
};

// Created on first use (install callback, add-account flow, removal callback).
CFilePageUIPainter& GetFilePagePainter();
// The File-page install callback of the application-event record.
void FilePageInstall(uintptr_t reserved);
// At unload: the painter, if it was ever made, shuts down and is deleted.
void ShutdownFilePagePainter();
