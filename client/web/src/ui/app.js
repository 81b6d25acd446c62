// The client's top level: reads the configuration, asks for the password if needed, shows the views.

import { getConfiguration, getFeatures, onRefused } from '../net/commandClient.js';
import { el, replaceChildren } from './dom.js';
import { FileView } from './fileView.js';
import { LiveScreenView } from './liveScreenView.js';
import { SCREEN_CHANNEL_FEATURE } from '../protocol/screenChannel.js';
import { LoginView } from './loginView.js';
import { Notices } from './notices.js';
import { describeError } from './outcomes.js';
import { ScreenView } from './screenView.js';
import { Transfers } from './transfers.js';

export class App {
  constructor(root, status) {
    this.root = root;
    this.status = status;
    this.notices = new Notices();
    this.configuration = null;
    this.loginShown = false;
    // A server that requires the password refuses commands once their session has ended (after
    // hours of rest, or when it restarted): ask for the password again instead of failing each one.
    onRefused(() => {
      if (this.configuration?.usePass && !this.loginShown) {
        this.showLogin(this.configuration, { note: 'Enter the password again to continue.' });
      }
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
    if (configuration.usePass) this.showLogin(configuration);
    else this.showFiles(configuration);
  }

  showUnreachable(error) {
    this.status.textContent = 'Not connected';
    const retry = el('button', { type: 'button', class: 'primary', on: { click: () => this.start() } }, 'Try again');
    replaceChildren(this.root, el('section', { class: 'problem-view', role: 'alert' },
      el('h2', {}, 'Cannot talk to the handheld'), el('p', {}, describeError(error)), retry));
    retry.focus();
  }

  showLogin(configuration, { note = '' } = {}) {
    this.status.textContent = 'Password required';
    this.loginShown = true;
    const login = new LoginView({ note, onAccepted: () => this.showFiles(configuration) });
    replaceChildren(this.root, this.notices.element, login.element);
    login.focus();
  }

  showFiles(configuration) {
    this.status.textContent = 'Connected';
    this.loginShown = false;
    const files = new FileView({
      initialPath: configuration.pocketPcInitPath,
      notices: this.notices,
      transfers: new Transfers(),
      onOpenScreen: () => {
        files.element.hidden = true;
        screen.open();
      },
    });
    const screen = new ScreenView({
      notices: this.notices,
      onClose: () => {
        files.element.hidden = false;
        files.refresh();
      },
    });
    replaceChildren(this.root, this.notices.element, files.element, screen.element);
    files.refresh();
    this.offerLiveScreen(files);
  }

  // The live screen when the server offers its channel (Get Features); otherwise only the display
  // and control sessions.
  async offerLiveScreen(files) {
    let features;
    try {
      features = await getFeatures();
    } catch {
      return;
    }
    if (!features.has(SCREEN_CHANNEL_FEATURE)) return;
    // The view is in the page only while it is open, so that its controls never stand beside the
    // display session's.
    const live = new LiveScreenView({
      notices: this.notices,
      onClose: () => {
        live.element.remove();
        files.element.hidden = false;
        files.refresh();
      },
    });
    const open = () => {
      files.element.hidden = true;
      this.root.append(live.element);
      live.open();
    };
    files.element.querySelector('.location-bar')?.append(el('button', { type: 'button', class: 'accent', on: { click: open } }, 'Live screen'));
  }
}
