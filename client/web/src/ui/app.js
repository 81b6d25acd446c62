// The client's top level: reads the configuration, asks for the password if needed, shows the views.

import { getConfiguration, getFeatures, onRefused } from '../net/commandClient.js';
import { onConnectionChange } from '../net/connectionState.js';
import { FEATURE_COPY, FEATURE_RESUME_UPLOAD, FEATURE_SEARCH, FEATURE_UPLOAD_FILES } from '../protocol/constants.js';
import { el, replaceChildren } from './dom.js';
import { FileView } from './fileView.js';
import { FEATURE_FILE_READ, FEATURE_ZIP } from '../net/fileRead.js';
import { LiveScreenView } from './liveScreenView.js';
import { SCREEN_CHANNEL_FEATURE, SCREEN_CLIPBOARD_FEATURE, SCREEN_INDEXED_FEATURE } from '../protocol/screenChannel.js';
import { LoginView } from './loginView.js';
import { Notices } from './notices.js';
import { describeError } from './outcomes.js';
import { showPhoneCode } from './phoneCode.js';
import { ScreenView } from './screenView.js';
import { SearchView } from './searchView.js';
import { installThemeSwitch } from './theme.js';
import { Transfers } from './transfers.js';

// The password check is remembered for this browser tab only (a reload keeps it, a new tab asks).
const UNLOCKED_KEY = 'kelvane.unlocked';

function rememberUnlocked() {
  try {
    window.sessionStorage.setItem(UNLOCKED_KEY, '1');
  } catch {
    // Without storage the page asks again after a reload.
  }
}

function wasUnlocked() {
  try {
    return window.sessionStorage.getItem(UNLOCKED_KEY) === '1';
  } catch {
    return false;
  }
}

export class App {
  constructor(root, status) {
    this.root = root;
    this.status = status;
    this.notices = new Notices();
    this.configuration = null;
    this.features = new Set();
    this.loginShown = false;
    this.showingFiles = false;
    installThemeSwitch(status.parentElement);
    // A server that requires the password refuses commands once their session has ended (after
    // hours of rest, or when it restarted): ask for the password again instead of failing each one.
    onRefused(() => {
      if (this.configuration?.usePass && !this.loginShown) {
        this.showLogin(this.configuration, this.features, { note: 'Enter the password again to continue.' });
      }
    });
    // The header tells the truth: a command that cannot reach the server turns it to
    // "Disconnected", the next one that gets through turns it back.
    onConnectionChange((reachable) => {
      if (!this.showingFiles) return;
      this.status.textContent = reachable ? 'Connected' : 'Disconnected';
      this.status.classList.toggle('failed', !reachable);
    });
  }

  async start() {
    this.status.textContent = 'Connecting…';
    replaceChildren(this.root, this.notices.element);
    let configuration;
    try {
      configuration = await getConfiguration();
    } catch (error) {
      this.showUnreachable(error);
      return;
    }
    this.configuration = configuration;
    let features = new Set();
    try {
      features = await getFeatures();
    } catch {
      // A server that cannot say what it offers is used with the original commands alone.
    }
    this.features = features;
    if (configuration.usePass && !wasUnlocked()) this.showLogin(configuration, features);
    else this.showFiles(configuration, features);
  }

  showUnreachable(error) {
    this.status.textContent = 'Not connected';
    const retry = el('button', { type: 'button', class: 'primary', on: { click: () => this.start() } }, 'Try again');
    replaceChildren(this.root, el('section', { class: 'problem-view', role: 'alert' },
      el('h2', {}, 'Cannot talk to the device'), el('p', {}, describeError(error)), retry));
    retry.focus();
  }

  showLogin(configuration, features, { note = '' } = {}) {
    this.status.textContent = 'Password required';
    this.loginShown = true;
    this.showingFiles = false;
    const login = new LoginView({
      note,
      onAccepted: () => {
        rememberUnlocked();
        this.showFiles(configuration, features);
      },
    });
    replaceChildren(this.root, this.notices.element, login.element);
    login.focus();
  }

  showFiles(configuration, features) {
    this.showingFiles = true;
    this.status.textContent = 'Connected';
    this.loginShown = false;
    this.status.classList.remove('failed');
    let search = null;
    let live = null;
    const files = new FileView({
      initialPath: configuration.pocketPcInitPath,
      notices: this.notices,
      transfers: new Transfers(),
      onOpenScreen: () => {
        files.element.hidden = true;
        if (live) live.open(this.root);
        else screen.open();
      },
      onOpenSearch: features.has(FEATURE_SEARCH) ? () => search.open(files.segments) : null,
      onOpenPhone: () => showPhoneCode(window.location.href),
      readPath: features.has(FEATURE_FILE_READ),
      archives: features.has(FEATURE_ZIP),
      copies: features.has(FEATURE_COPY),
      resumableUploads: features.has(FEATURE_RESUME_UPLOAD),
      groupedUploads: features.has(FEATURE_UPLOAD_FILES),
    });
    const screen = new ScreenView({
      notices: this.notices,
      onClose: () => {
        files.element.hidden = false;
        files.refresh();
      },
    });
    const parts = [this.notices.element, files.element, screen.element];
    if (features.has(FEATURE_SEARCH)) {
      search = new SearchView({
        notices: this.notices,
        files,
        onClose: () => {
          files.element.hidden = false;
        },
        onShow: () => {
          files.element.hidden = true;
        },
      });
      parts.push(search.element);
    }
    replaceChildren(this.root, ...parts);
    files.refresh();
    live = this.liveScreen(files, screen, features);
  }

  // "Remote screen" opens the live screen when the server offers its channel (Get Features), and
  // the display and control sessions otherwise, or when the channel cannot be opened (a proxy
  // that passes no WebSocket). Null without the channel.
  liveScreen(files, classic, features) {
    if (!features.has(SCREEN_CHANNEL_FEATURE)) return null;
    // The view is in the page only while it is open, so that its controls never stand beside the
    // display session's.
    const view = new LiveScreenView({
      notices: this.notices,
      clipboard: features.has(SCREEN_CLIPBOARD_FEATURE),
      indexed: features.has(SCREEN_INDEXED_FEATURE),
      onClose: () => {
        view.element.remove();
        files.element.hidden = false;
        files.refresh();
      },
      onRefused: () => {
        view.element.remove();
        classic.open();
      },
    });
    return {
      open: (root) => {
        root.append(view.element);
        view.open();
      },
    };
  }
}
