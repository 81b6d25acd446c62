// Uploads a batch of files and folders into a folder of the device: plans it, asks once about the
// names that are taken, shows its progress and runs it.

import * as client from '../net/commandClient.js';
import { askConflicts } from './conflictDialog.js';
import { describeError } from './outcomes.js';
import { FILE_FAILED, UploadBatch } from './uploadBatch.js';
import { UploadBatchView } from './uploadBatchView.js';
import { CONFLICT_REPLACE, findConflicts, planBatch, resolveBatch, surveyTargets } from './uploadPlan.js';
import { WRITE_FAILED, isDrop, resumableSender } from './resumableSend.js';

// As many uploads at once as the server has workers: each small file costs the server a sync to
// disk, which the others overlap. The browser keeps a sixth connection for the page's other
// commands.
const UPLOADS_AT_ONCE = 5;
// Beyond this many failures one notice sums them up; the batch's lines say which and why.
const FAILURE_NOTICES = 3;

// Sends one file by Upload File. Resolves null when stored, else why not.
async function sendWhole({ path, file, signal, onProgress }) {
  const word = await client.uploadFile(path, file, { signal, onProgress });
  if (word === 0) return null;
  if (word === 1) return WRITE_FAILED;
  return `the device answered an unknown result (${word})`;
}

// Sends several small files by Upload Files. Resolves an outcome per file answered (null when
// stored, else why not); after a drop none are answered, and each file goes again on its own, with
// the retries of sendFile.
async function sendGroup({ items, signal }) {
  let words;
  try {
    words = await client.uploadFiles(items, { signal });
  } catch (error) {
    if (isDrop(error)) return [];
    throw error;
  }
  return words.map((word) => {
    if (word === 0) return null;
    if (word === 1) return WRITE_FAILED;
    return `the device answered an unknown result (${word})`;
  });
}

export class Uploader {
  // resumable: the server offers Upload State and Upload From, so uploads go on after a drop;
  // grouped: it offers Upload Files, so small files go several to a request.
  constructor({ notices, transfers, resumable = false, grouped = false }) {
    this.notices = notices;
    this.transfers = transfers;
    this.sendFile = resumable ? resumableSender(client) : sendWhole;
    this.sendGroup = grouped ? sendGroup : null;
  }

  // baseSegments: the folder the batch goes into; items: [{ segments, file }] relative to it;
  // emptyFolders: [segments]; problems: sentences about what could not be read. Resolves once the
  // batch has ended (true when it ran).
  async upload(baseSegments, { items, emptyFolders = [], problems = [] }) {
    for (const problem of problems) this.notices.error(problem);
    const plan = planBatch(items, emptyFolders);
    for (const item of plan.refused) this.notices.error(`"${item.segments.join('/')}" cannot be uploaded: ${item.reason}.`);
    if (plan.files.length === 0 && plan.folders.length === 0) return false;

    let survey;
    try {
      survey = await surveyTargets(plan, baseSegments, client.listFolder);
    } catch (error) {
      this.notices.error(`The upload did not start: the folders it goes to could not be listed. ${describeError(error)}`);
      return false;
    }
    const conflicts = findConflicts(plan, survey);
    let choice = CONFLICT_REPLACE;
    if (conflicts.length > 0) {
      choice = await askConflicts({ names: conflicts.map((conflict) => plan.files[conflict.index].segments.join('/')), total: plan.files.length });
      if (choice === null) {
        this.notices.info('The upload was called off; nothing was sent.');
        return false;
      }
    }
    const work = resolveBatch(plan, survey, conflicts, choice);
    let view = null;
    const batch = new UploadBatch(work, {
      baseSegments,
      createFolder: client.createFolder,
      sendFile: this.sendFile,
      sendGroup: this.sendGroup,
      describe: describeError,
      concurrency: UPLOADS_AT_ONCE,
      onChange: (index) => view?.changed(index),
    });
    view = new UploadBatchView(batch, batchTitle(plan));
    this.transfers.addBatch(view.element);
    await batch.run();
    view.render();
    this.reportFailures(batch);
    return true;
  }

  reportFailures(batch) {
    const failed = batch.files.filter((job) => job.state === FILE_FAILED);
    if (failed.length > FAILURE_NOTICES) {
      this.notices.error(`${failed.length.toLocaleString()} of ${batch.files.length.toLocaleString()} files were not uploaded; each line of the upload says why.`);
      return;
    }
    for (const job of failed) this.notices.error(`Upload of "${job.segments.join('/')}" failed: ${job.reason}.`);
  }
}

function batchTitle(plan) {
  const tops = new Set(plan.files.map((item) => item.segments[0]));
  for (const folder of plan.folders) tops.add(folder[0]);
  const files = `${plan.files.length.toLocaleString()} ${plan.files.length === 1 ? 'file' : 'files'}`;
  if (plan.folders.length > 0 && tops.size === 1) return `folder ${[...tops][0]} (${files})`;
  if (plan.files.length === 1) return plan.files[0].segments.join('/');
  return files;
}
